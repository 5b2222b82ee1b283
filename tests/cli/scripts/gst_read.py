#!/usr/bin/python3
"""Reads a media file with GStreamer's own demuxers and decoders, as a player built on it
would: plays it to its end (as fast as it decodes) and, when asked, seeks to a time with a
key-frame seek first and tells where it landed. Prints one line of JSON:
  {"error": "", "duration": 4.0, "landed": 1.92, "video": true, "audio": true,
   "tags": {"title": "A title", "video-codec": "H.265 (Main Profile)", ...}}
(the tags the demuxers and decoders announce while it plays, as text)
Usage: gst_read.py FILE [SEEK_SECONDS]"""
import json
import sys

import gi

gi.require_version("Gst", "1.0")
from gi.repository import Gst  # noqa: E402

TIMEOUT = 20 * Gst.SECOND


def wait(bus, kinds):
    """The first message of one of the kinds, or an error; None on the time-out."""
    msg = bus.timed_pop_filtered(TIMEOUT, kinds | Gst.MessageType.ERROR)
    if msg is not None and msg.type == Gst.MessageType.ERROR:
        err, _ = msg.parse_error()
        raise RuntimeError(err.message)
    return msg


def until(bus, kind, tags):
    """The first message of the kind (None on the time-out); the tags on the way go into
    `tags`."""
    while True:
        msg = wait(bus, kind | Gst.MessageType.TAG)
        if msg is None or msg.type != Gst.MessageType.TAG:
            return msg
        taglist = msg.parse_tag()
        for i in range(taglist.n_tags()):
            name = taglist.nth_tag_name(i)
            value = taglist.get_value_index(name, 0)
            if isinstance(value, (str, int, float)):
                tags[name] = str(value)


def main():
    Gst.init(None)
    path = sys.argv[1]
    seek = float(sys.argv[2]) if len(sys.argv) > 2 else None
    result = {"error": "", "duration": -1.0, "landed": -1.0, "video": False, "audio": False,
              "tags": {}}
    player = Gst.ElementFactory.make("playbin", None)
    player.set_property("uri", Gst.filename_to_uri(path))
    for prop in ("video-sink", "audio-sink"):
        sink = Gst.ElementFactory.make("fakesink", None)
        sink.set_property("sync", False)
        player.set_property(prop, sink)
    bus = player.get_bus()
    try:
        player.set_state(Gst.State.PAUSED)
        if until(bus, Gst.MessageType.ASYNC_DONE, result["tags"]) is None:
            raise RuntimeError("did not preroll")
        result["video"] = player.get_property("n-video") > 0
        result["audio"] = player.get_property("n-audio") > 0
        ok, duration = player.query_duration(Gst.Format.TIME)
        if ok:
            result["duration"] = duration / Gst.SECOND
        if seek is not None:
            flags = Gst.SeekFlags.FLUSH | Gst.SeekFlags.KEY_UNIT
            if not player.seek_simple(Gst.Format.TIME, flags, int(seek * Gst.SECOND)):
                raise RuntimeError("seek refused")
            wait(bus, Gst.MessageType.ASYNC_DONE)
            ok, position = player.query_position(Gst.Format.TIME)
            if ok:
                result["landed"] = position / Gst.SECOND
        player.set_state(Gst.State.PLAYING)
        if until(bus, Gst.MessageType.EOS, result["tags"]) is None:
            raise RuntimeError("did not reach its end")
    except RuntimeError as e:
        result["error"] = str(e)
    finally:
        player.set_state(Gst.State.NULL)
    print(json.dumps(result))


if __name__ == "__main__":
    main()
