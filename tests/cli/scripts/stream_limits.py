#!/usr/bin/env python3
"""What a player sees of a file's first video and audio streams, read by the distribution's
ffprobe: codec, profile, level, size, rate, and the video's bit rate over the whole stream and
in its fullest one-second window (from the packets' sizes and decoding times), with the
packets themselves as [time, bits] for a decoder-buffer check. One JSON object on stdout;
"error" is set when the file cannot be read."""
import json
import subprocess
import sys


def probe(path, stream, entries):
    out = subprocess.run(
        ["ffprobe", "-v", "error", "-select_streams", stream, "-show_entries", entries,
         "-of", "json", path], capture_output=True, text=True, check=True).stdout
    return json.loads(out)


def timed(packets):
    times = []
    for p in packets:
        t = p.get("dts_time", p.get("pts_time"))
        if t not in (None, "N/A"):
            times.append((float(t), int(p["size"]) * 8))
    return sorted(times)


def packet_rates(times, frame_duration):
    if not times:
        return 0.0, 0.0
    total = sum(bits for _, bits in times)
    span = times[-1][0] - times[0][0] + frame_duration
    mean = total / span if span > 0 else 0.0
    # The fullest window of one second that starts at a packet.
    peak, j, inside = 0, 0, 0
    for i, (start, _) in enumerate(times):
        while j < len(times) and times[j][0] < start + 1.0 - 1e-9:
            inside += times[j][1]
            j += 1
        peak = max(peak, inside)
        inside -= times[i][1]
    return mean, float(peak)


def main(path):
    result = {"error": ""}
    try:
        v = probe(path, "v:0", "stream=codec_name,profile,level,width,height,avg_frame_rate,"
                  "r_frame_rate:packet=dts_time,pts_time,size")
        streams = v.get("streams", [])
        if not streams:
            raise RuntimeError("no video stream")
        s = streams[0]
        num, den = (s.get("avg_frame_rate") or "0/1").split("/")
        fps = float(num) / float(den) if float(den) else 0.0
        if fps <= 0:
            num, den = (s.get("r_frame_rate") or "0/1").split("/")
            fps = float(num) / float(den) if float(den) else 0.0
        packets = timed(v.get("packets", []))
        mean, peak = packet_rates(packets, 1.0 / fps if fps > 0 else 0.0)
        result.update(codec=s.get("codec_name", ""), profile=s.get("profile", ""),
                      level=int(s.get("level", -99)), width=int(s.get("width", 0)),
                      height=int(s.get("height", 0)), fps=fps, video_bps=mean,
                      video_peak_1s=peak, video_packets=packets)
        a = probe(path, "a:0", "packet=dts_time,pts_time,size")
        result["audio_bps"] = packet_rates(timed(a.get("packets", [])), 0.0)[0]
    except (subprocess.CalledProcessError, RuntimeError, ValueError, KeyError) as e:
        result["error"] = str(e)
    print(json.dumps(result))


if __name__ == "__main__":
    main(sys.argv[1])
