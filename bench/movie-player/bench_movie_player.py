"""Movie playback benchmark: a 60-second 1280x720 25 fps lesson clip played
the way the page's movie element plays it (picture slot painted at 60 Hz,
real-time sound pull). Prints frames shown against frames in the file, the
player's CPU time per second of video against `ffmpeg -i clip -f null -`
decoding the same clip, and the audio-video offset measured from the clip's
own frame index and tone marks."""

import os
import resource
import subprocess
import sys
import tempfile

BUILD = sys.argv[1] if len(sys.argv) > 1 else "build/release"
BIN = os.path.join(BUILD, "bin")
SECONDS = 60
FRAMES = SECONDS * 25


def make_clip(folder):
    plain = os.path.join(folder, "plain.mp4")
    lesson = os.path.join(folder, "lesson.mp4")
    # Frame index as 11 bars 40 px wide (bar b lit when bit b is set); a
    # 1 kHz beep during the first 100 ms of every second.
    bars = ",".join(
        "drawbox=x=%d:y=0:w=40:h=720:color=white:t=fill:enable='mod(floor(n/%d),2)'" % (40 * b, 1 << b)
        for b in range(11))
    subprocess.run([
        "ffmpeg", "-nostdin", "-v", "error", "-y",
        "-f", "lavfi", "-i", "color=c=black:s=1280x720:r=25:d=%d,%s" % (SECONDS, bars),
        "-f", "lavfi", "-i", "aevalsrc='if(lt(mod(t,1),0.1),0.5*sin(2*PI*1000*t),0)':s=44100:d=%d" % SECONDS,
        "-c:v", "libx264", "-preset", "veryfast", "-g", "50", "-pix_fmt", "yuv420p",
        "-c:a", "aac", "-ac", "2", "-shortest", plain], check=True)
    subprocess.run([os.path.join(BIN, "lesson-scrambler"), plain, lesson], check=True, stdout=subprocess.DEVNULL)
    return plain, lesson


def children_cpu():
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime + usage.ru_stime


def main():
    with tempfile.TemporaryDirectory(prefix="qm-movie-bench-") as folder:
        plain, lesson = make_clip(folder)
        before = children_cpu()
        subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-i", plain, "-f", "null", "-"], check=True)
        ffmpeg_cpu = children_cpu() - before
        out = subprocess.run([os.path.join(BIN, "bench_movie_player"), lesson], check=True,
                             stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
                             env=dict(os.environ)).stdout
        out = [line for line in out.splitlines() if line.startswith("RESULT ")][-1].split()[1:]
        delivered, shown, skipped = int(out[0]), int(out[1]), int(out[2])
        cpu, video, offset_end, offset_mean, marks = float(out[3]), float(out[4]), float(out[5]), float(out[6]), int(out[7])
        print("frames in the file %d, delivered %d, shown %d, skipped %d (target: all shown, none skipped)"
              % (FRAMES, delivered, shown, skipped))
        print("CPU per second of video: player %.3f s, ffmpeg -f null %.3f s, ratio %.2f "
              "(target within 1.5x plus scaling and painting)"
              % (cpu / SECONDS, ffmpeg_cpu / SECONDS, cpu / ffmpeg_cpu if ffmpeg_cpu else float("nan")))
        print("audio-video offset: at the end %.1f ms, mean %.1f ms over %d marks (target within 45 ms)"
              % (offset_end, offset_mean, marks))


if __name__ == "__main__":
    main()
