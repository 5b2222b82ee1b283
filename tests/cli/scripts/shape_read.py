#!/usr/bin/python3
"""Measures the shape of a bright shape on black in a file's first picture as two players
show it: the distribution's ffmpeg and GStreamer each decode the picture and say its pixels'
shape; the shape's width (its light summed over the middle rows, so a blurred edge counts by
its share) times the pixels' shape over its height gives the aspect a viewer sees. For MPEG
video it also reads the aspect code of the first sequence header. Prints one line of JSON:
  {"ffmpeg": 0.5625, "gstreamer": 0.5625, "pixel_aspect": 1.0, "mpeg_aspect_code": 3,
   "error": ""}
("gstreamer_error" says why GStreamer showed nothing: it has no reader for SWF.)
Usage: shape_read.py FILE"""
import json
import subprocess
import sys
from fractions import Fraction

import gi

gi.require_version("Gst", "1.0")
from gi.repository import Gst  # noqa: E402


def measure(pixels, width, height, pixel_aspect):
    """The bright shape's width over its height as displayed."""
    lo, hi = min(pixels), max(pixels)
    if hi - lo < 64:
        raise RuntimeError("no bright shape in the picture")

    def light(index):
        return min(1.0, max(0.0, (pixels[index] - lo) / (hi - lo)))

    def middle(count, total):
        return range(total // 2 - count // 2, total // 2 + count // 2 + 1)

    rows = middle(max(1, height // 8), height)
    cols = middle(max(1, width // 8), width)
    shape_width = sum(sum(light(r * width + c) for c in range(width)) for r in rows) / len(rows)
    shape_height = sum(sum(light(r * width + c) for r in range(height)) for c in cols) / len(cols)
    return shape_width * pixel_aspect / shape_height


def with_ffmpeg(path):
    probe = subprocess.run(
        ["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
         "stream=width,height,sample_aspect_ratio", "-of", "json", path],
        capture_output=True, text=True, check=True)
    stream = json.loads(probe.stdout)["streams"][0]
    width, height = stream["width"], stream["height"]
    sar = stream.get("sample_aspect_ratio", "1:1")
    num, den = (int(x) for x in sar.split(":"))
    pixel_aspect = num / den if num > 0 and den > 0 else 1.0
    raw = subprocess.run(
        ["ffmpeg", "-v", "error", "-i", path, "-frames:v", "1", "-f", "rawvideo",
         "-pix_fmt", "gray", "-"], capture_output=True, check=True).stdout
    if len(raw) < width * height:
        raise RuntimeError("ffmpeg gave a short picture")
    return measure(raw[:width * height], width, height, pixel_aspect), pixel_aspect


def with_gstreamer(path):
    pipeline = Gst.parse_launch(
        "filesrc name=src ! decodebin ! videoconvert ! video/x-raw,format=GRAY8 ! "
        "appsink name=sink sync=false max-buffers=1")
    pipeline.get_by_name("src").set_property("location", path)
    sink = pipeline.get_by_name("sink")
    pipeline.set_state(Gst.State.PLAYING)
    try:
        sample = sink.emit("try-pull-sample", 20 * Gst.SECOND)
        if sample is None:
            raise RuntimeError("GStreamer gave no picture")
        caps = sample.get_caps().get_structure(0)
        width, height = caps.get_value("width"), caps.get_value("height")
        ok, num, den = caps.get_fraction("pixel-aspect-ratio")
        pixel_aspect = num / den if ok and num > 0 and den > 0 else 1.0
        buf = sample.get_buffer()
        data = buf.extract_dup(0, buf.get_size())
        stride = len(data) // height
        pixels = b"".join(data[r * stride:r * stride + width] for r in range(height))
        return measure(pixels, width, height, pixel_aspect)
    finally:
        pipeline.set_state(Gst.State.NULL)


def mpeg_aspect_code(path):
    """The aspect code of the first MPEG-1/2 sequence header, or 0 where there is none."""
    with open(path, "rb") as f:
        data = f.read(4 << 20)
    at = data.find(b"\x00\x00\x01\xb3")
    if at < 0 or at + 8 > len(data):
        return 0
    return data[at + 7] >> 4


def main():
    Gst.init(None)
    path = sys.argv[1]
    result = {"ffmpeg": 0.0, "gstreamer": 0.0, "pixel_aspect": 0.0, "mpeg_aspect_code": 0,
              "error": ""}
    try:
        shape, pixel_aspect = with_ffmpeg(path)
        result["ffmpeg"] = round(shape, 4)
        result["pixel_aspect"] = round(pixel_aspect, 4)
        try:
            result["gstreamer"] = round(with_gstreamer(path), 4)
        except RuntimeError as e:
            result["gstreamer_error"] = str(e)
        result["mpeg_aspect_code"] = mpeg_aspect_code(path)
    except (RuntimeError, subprocess.CalledProcessError, KeyError, IndexError) as e:
        result["error"] = str(e)
    print(json.dumps(result))


if __name__ == "__main__":
    main()
