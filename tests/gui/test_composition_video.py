"""The lesson video in the real client under Xvfb, entered from the Chinese
course centre as a pupil would, over the sample course of
tools/composition-course with its short scrambled lesson clip in three
qualities served by the content stand-in: the file on disk played without a
download, a quality not on disk played from the server and downloaded after
the (shortened) delay, a starved stream stepping down to 480p and no
further, seeking beyond the furthest point, the space key, the blackboard
lines and notes at the API stand-in, the play and learning points the
lesson leaves, and a hostile file name in the video's address."""

import json
import os
import shutil
import sys
import urllib.request

from loopback_service import ApiService
from pupil_session import pupil_session
from test_composition_centre import CENTRE, CompositionCentreTest
from test_composition_coursepage import HELPERS

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools", "composition-course"))
import make_composition_course as composition  # noqa: E402

VIDEO = "composition/video/lesson.mp4"
COURSE_ID = 51

# On the video page: the element, the overlay shown, the space key, the
# picture on the canvas (size, distinct colours, brightest channel) and the
# course detail at the service. The element paints on its canvas, as where
# the window process cannot paint over the page, so that its pictures can be
# read from the page.
VIDEO_HELPERS = HELPERS + """
const makeBehavior = w.view.MovieBehavior_create;
w.view.MovieBehavior_create = events => {
  const behavior = makeBehavior(events);
  behavior.place = () => false;
  return behavior;
};
const V = () => w.Composition.Video;
const st = () => V().state();
const videoPage = () => w.document.getElementById('composition-video');
const el = () => videoPage() ? videoPage().querySelector('qmr-movie-player') : null;
const bar = () => videoPage().querySelector('.movie-time');
const overlay = () => { const o = [...videoPage().querySelectorAll('.video-overlay')].filter(e => !e.classList.contains('hide'));
  return o.length === 1 ? o[0].textContent : o.length ? 'several' : null; };
const space = () => { const e = new w.KeyboardEvent('keyup', {bubbles: true, cancelable: true});
  Object.defineProperty(e, 'keyCode', {get: () => 32}); w.document.dispatchEvent(e); };
const playerStatus = () => el().get_status();
const picture = () => {
  const c = el().querySelector('canvas');
  if (!c.width) return null;
  const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
  const colours = new Set();
  let brightest = 0;
  for (let i = 0; i < d.length; i += 4 * 97) { colours.add(d[i] >> 5 << 6 | d[i + 1] >> 5 << 3 | d[i + 2] >> 5); brightest = Math.max(brightest, d[i], d[i + 1], d[i + 2]); }
  return {width: c.width, height: c.height, colours: colours.size, brightest};
};
const quality = () => [st().video.activeQuality, videoPage().querySelector('.movie-quality button.active').textContent];
const seekBar = value => { bar().value = String(value); bar().dispatchEvent(new w.Event('change')); };
const grpc = (name, request, reply) => new Promise(done => w.Net.GRPC({method: '/appApi.Engine/' + name,
  requestName: 'appApi.' + name + 'Request', responseName: reply || 'appApi.' + name + 'Response', request,
  success: r => done(r), error: e => done(['error', String(e)])}));
const detailAtService = async () => (await grpc('CourseDetail', {project_id: 1, pack_id: 5, course_id: 51})).detail;
const openVideo = async () => {
  await enter(COURSE);
  if (!await until(() => st() && st().el && w.CTip.showing() !== 'loading' && (playerStatus() === 3 || w.CTip.showing()), 60000))
    throw new Error('the first frame did not load: ' + JSON.stringify([w.CTip.showing(), st() && st().el && playerStatus()]));
};
const leaveCourse = async () => {
  learnPage().querySelector('.course-close').click();
  await until(() => popup() && popup().name === 'normal', 10000);
  press('退出');
  await toCentre();
};
"""

# Local file: played from disk with descrambling, the lines, space, seeking
# and notes; ends while the clip plays (the screenshot).
LOCAL = VIDEO_HELPERS + """
await openVideo();
out.opened = [el().getAttribute('src'), overlay(), videoPage().querySelector('.blackboard-title').textContent,
              [...videoPage().querySelectorAll('.blackboard-tabs [data-kind]')].map(t => t.textContent), quality()];
// nothing watched yet: the bar refuses a later place
seekBar(2);
out.refusedBeforePlay = [bar().value, st().video.lastPlayPosition];
space();
out.played = await until(() => playerStatus() === 2 && el().frameCounts().shown > 3, 20000);
out.picture = picture();
out.hint = bar().title;
out.lines = [...videoPage().querySelectorAll('.blackboard-line')].map(l => [l.dataset.line, l.querySelector('.line-text').textContent]);
out.highlighted = await until(() => videoPage().querySelector('.blackboard-line.highlight'), 15000) &&
  [videoPage().querySelector('.blackboard-line.highlight').dataset.line, videoPage().querySelector('.blackboard-line.highlight').style.color];
space();
await until(() => playerStatus() === 3, 10000);
out.paused = [playerStatus(), overlay()];
const furthest = st().video.maxPlayPosition;
seekBar(3);
out.refused = [furthest < 3, bar().value === String(st().video.lastPlayPosition), st().video.lastPlayPosition <= furthest];
space();
out.resumed = await until(() => playerStatus() === 2, 10000) && overlay();
out.ended = await until(() => overlay() === '再次播放', 20000) && [playerStatus(), st().video.lastPlayPosition];
// watched to the end: the lesson is finished at the service
out.unlocked = await until(() => (w.Composition.Course.courseData().courseBasic.detail.lesson_unlock || {})['10_101'] === true, 20000);
out.progress = w.document.querySelector('#module-Learn .learn-percent').textContent;
// a finished lesson takes any place, also beyond what this visit watched
space();
await until(() => playerStatus() === 2 && el().get_position() === 0, 20000);
out.replayHint = bar().title;
space();
await until(() => playerStatus() === 3, 10000);
st().video.maxPlayPosition = 0;  // as on a later visit, nothing watched yet
seekBar(2);
out.accepted = [bar().value, st().video.lastPlayPosition];
// from 2 s on, a third of the clip's 45 pictures is left to play
const before = el().frameCounts().delivered;
space();
await until(() => playerStatus() === 0, 20000);
out.afterSeek = el().frameCounts().delivered - before;
// a line kept and dropped: the note count and the service's list
await until(() => overlay() === '再次播放', 20000);
const count = () => Number(videoPage().querySelector('.note-num').textContent);
const mark = id => videoPage().querySelector('.blackboard-line[data-line="' + id + '"] .line-mark');
out.notes = [count()];
mark(2).click();
await until(() => st().video.blackboards.find(l => l.video_blackboard_id === 2).collectId > 0, 10000);
const kept = await grpc('CompCollectionDetailed', {userId: w.Session.user.basic.id, productId: 51, typeId: 1, columnId: 10});
out.notes.push(count(), kept.lists.map(l => l.targetId));
videoPage().querySelector('.blackboard-tabs [data-kind="note"]').click();
out.noteTab = [...videoPage().querySelectorAll('.blackboard-line')].map(l => l.dataset.line);
mark(2).click();
await until(() => st().video.blackboards.find(l => l.video_blackboard_id === 2).collectId === -1, 10000);
await new Promise(r => setTimeout(r, 500));
const dropped = await grpc('CompCollectionDetailed', {userId: w.Session.user.basic.id, productId: 51, typeId: 1, columnId: 10});
out.notes.push(count(), dropped.lists.map(l => l.targetId));
out.queue = Object.keys(w.Session.userCache.downloadQueue || {});
out.delay = V().downloadDelayMs();
// playing again for the screenshot
space();
out.playingAtEnd = await until(() => playerStatus() === 2 && el().frameCounts().shown > 3, 20000) && picture();
return out;
"""

# No file on disk: played from the server and downloaded after the delay,
# another quality too; leaving sends the play position and learning point.
REMOTE = VIDEO_HELPERS + """
await openVideo();
const file = q => w.QMRDATA_VIDEO + q + '/lesson.mp4';
out.opened = [el().getAttribute('src'), Object.keys(w.Session.userCache.downloadQueue), w.File.isExists(file('1080p'))];
space();
out.played = await until(() => playerStatus() === 2 && el().frameCounts().shown > 3, 20000) && picture();
out.downloaded = await until(() => w.File.isExists(file('1080p')) && !Object.keys(w.Session.userCache.downloadQueue).length, 30000);
await until(() => playerStatus() === 0, 20000);
space();
await until(() => playerStatus() === 2, 20000);
videoPage().querySelector('.movie-quality button[data-quality="1"]').click();
out.switched = await until(() => playerStatus() === 2 && el().getAttribute('src').endsWith('lesson_720.mp4') && picture() &&
                                 picture().width === 480, 20000) && [el().getAttribute('src'), quality(), picture()];
out.downloaded720 = await until(() => w.File.isExists(file('720p')) && !Object.keys(w.Session.userCache.downloadQueue).length, 30000);
await leaveCourse();
const d = await detailAtService();
out.points = [d.vp, d.lp];
return out;
"""

# A starved stream: 1080p, then 720p, then 480p, and there it stays.
THROTTLED = VIDEO_HELPERS + """
await openVideo();
// the frame preview over the time bar
const r = bar().getBoundingClientRect();
bar().dispatchEvent(new w.MouseEvent('mousemove', {bubbles: true, clientX: r.left + r.width * 0.5, clientY: r.top + 2}));
const preview = videoPage().querySelector('.movie-preview');
out.preview = [preview.classList.contains('hide'), preview.querySelector('.preview-text').textContent,
               preview.querySelector('.preview-frame').style.backgroundImage.includes('lesson.mp4.png'),
               preview.querySelector('.preview-frame').style.backgroundPosition];
out.marks = [...videoPage().querySelectorAll('.movie-mark')].map(m => m.dataset.line);
bar().dispatchEvent(new w.MouseEvent('mouseleave'));
space();
out.lowered = await until(() => st().video.activeQuality === 2 && playerStatus() === 2, 90000);
out.quality = quality();
out.src = el().getAttribute('src');
// no lower quality: it keeps trying 480p
await new Promise(r => setTimeout(r, 5000));
out.stays = [quality(), el().getAttribute('src') === out.src];
// the blackboard box left outside the picture comes back in when the menu folds
const board = videoPage().querySelector('.video-blackboard'), area = videoPage().querySelector('.video-area');
board.style.left = (area.clientWidth + 400) + 'px';
learnPage().querySelector('.course-menu-toggle').click();
out.boxInside = await until(() => board.offsetLeft + board.offsetWidth <= area.clientWidth, 10000);
return out;
"""

# A file name that is no plain name: no path, no download; the failure
# popup; leaving without playback sends no play position.
HOSTILE = VIDEO_HELPERS + """
await openVideo();
out.popup = popup();
press('确定');
out.overlay = overlay();
out.delay = V().downloadDelayMs();
out.queue = Object.keys(w.Session.userCache.downloadQueue || {});
out.safe = st().safeName;
await leaveCourse();
const d = await detailAtService();
out.points = [d.vp || {}, d.lp];
return out;
"""


class CompositionVideoTest(CompositionCentreTest):
    @classmethod
    def maker_options(cls, binaries):
        # the short test clip, whose pictures and frames the player's checks count
        return super().maker_options(binaries) + ["--test-clip"]

    def run_video(self, name, url, body, screenshot, on_disk=(), delay_ms=None, check=None):
        """Runs the page over a course whose lesson video is at url; check(workdir)
        looks at the files before the session goes."""
        packages = self.packages()
        with ApiService(courses=self.courses.name) as service, pupil_session(name, service.address) as s:
            self.install(s, packages[0])
            course = self.app_data(s, packages[0]["identity"], packages[0]["courseLists"][0]["identity"])
            conf = os.path.join(os.environ["QM_BIN_DIR"], "quillmar.conf")
            composition.write_course(os.path.join(course, "composition_course_data.db"), composition.key_from_conf(conf),
                                     COURSE_ID, url, clip=True)
            for quality, served in on_disk:
                folder = os.path.join(s.workdir, "data", "video", quality)
                os.makedirs(folder, exist_ok=True)
                shutil.copy(os.path.join(self.samples, "files", served), os.path.join(folder, "lesson.mp4"))
            if delay_ms is not None:
                with open(os.path.join(s.workdir, "quillmar.conf"), "a") as f:
                    f.write("video_download_delay_ms=%d\n" % delay_ms)
            self.clear_requests()
            r, proc, out, err = s.run_client(CENTRE + body, screenshot=screenshot, timeout=170, SDL_AUDIODRIVER="dummy")
            self.assertEqual(proc.returncode, 0, err[-4000:])
            if check:
                check(s.workdir)
            return r, err, s.workdir, self.requests()

    @staticmethod
    def files_under(*parts):
        return [os.path.join(d, f) for d, _, files in os.walk(os.path.join(*parts)) for f in files]

    def clear_requests(self):
        urllib.request.urlopen(urllib.request.Request(self.base + "_clear", method="POST"), timeout=10).read()

    def requests(self):
        with urllib.request.urlopen(self.base + "_all", timeout=10) as reply:
            return [entry["path"] for entry in json.load(reply)]

    def assert_real_picture(self, picture, width):
        # a decoded test picture: its own size, many colours, not dark
        self.assertEqual(picture["width"], width, picture)
        self.assertGreater(picture["colours"], 8, picture)
        self.assertGreater(picture["brightest"], 150, picture)

    def test_local_file_space_seeking_lines_and_notes(self):
        r, err, workdir, requests = self.run_video("comp-video-local", self.base + "files/" + VIDEO, LOCAL,
                                                   "composition-video-playing.png", on_disk=[("1080p", VIDEO)], delay_ms=1500)
        src, shown, title, tabs, quality = r["opened"]
        self.assertEqual(src, os.path.join(workdir, "data", "video", "1080p", "lesson.mp4"), err[-3000:])
        self.assertEqual([shown, title, tabs, quality], ["请点击视频区域 或 按下空格键播放视频", "板书笔记", ["视频板书", "我的笔记(0)"],
                                                         [0, "1080p"]])
        self.assertEqual(r["refusedBeforePlay"], ["0", 0])
        self.assertTrue(r["played"])
        self.assert_real_picture(r["picture"], 640)
        self.assertEqual(r["hint"], "视频学习完才能拖动进度条")
        # by sort, markup kept as text; line 1 is at 1 s
        self.assertEqual(r["lines"], [["2", "细节描写"], ["1", "开头点题"], ["3", "结尾照应"]])
        self.assertIn(r["highlighted"][0], ("1", "2"))
        self.assertEqual(r["highlighted"][1], "rgb(255, 159, 0)")
        self.assertEqual(r["paused"], [3, "继续播放"])
        self.assertEqual(r["refused"], [True, True, True])
        self.assertIsNone(r["resumed"])
        self.assertEqual(r["ended"], [0, 3])
        self.assertTrue(r["unlocked"])
        self.assertEqual(r["replayHint"], "")
        self.assertEqual(r["accepted"], ["2", 2])
        self.assertTrue(0 < r["afterSeek"] < 30, r["afterSeek"])
        self.assertEqual(r["notes"], [0, 1, [2], 0, []])
        self.assertEqual(r["noteTab"], ["2"])
        self.assert_real_picture(r["playingAtEnd"], 640)
        # played from disk: the server never asked for a video, also after the delay
        self.assertEqual(r["delay"], 1500)
        self.assertEqual(r["queue"], [])
        self.assertEqual([p for p in requests if p.endswith(".mp4")], [], requests)
        self.assertIn("playing video " + src, err)

    def test_quality_not_on_disk_plays_remotely_and_is_downloaded(self):
        remote = self.base + "files/" + VIDEO

        def downloaded(workdir):
            for quality, served in (("1080p", VIDEO), ("720p", "composition/video/lesson_720.mp4")):
                with open(os.path.join(workdir, "data", "video", quality, "lesson.mp4"), "rb") as got, \
                        open(os.path.join(self.samples, "files", served), "rb") as want:
                    self.assertEqual(got.read(), want.read(), quality)
            self.assertEqual([f for f in self.files_under(workdir, "data", "cache") if "lesson" in f], [])

        r, err, workdir, requests = self.run_video("comp-video-remote", remote, REMOTE, "composition-video-remote.png",
                                                   delay_ms=2000, check=downloaded)
        self.assertEqual(r["opened"], [remote, [remote], False], err[-3000:])
        self.assert_real_picture(r["played"], 640)
        self.assertTrue(r["downloaded"])
        src, quality, picture = r["switched"]
        self.assertEqual([src, quality], [self.base + "files/composition/video/lesson_720.mp4", [1, "720p"]])
        self.assert_real_picture(picture, 480)
        self.assertTrue(r["downloaded720"])
        self.assertIn("download video success, " + os.path.join(workdir, "data", "video", "720p", "lesson.mp4"), err)
        # played, then left: the play position and the learning point
        vp, lp = r["points"]
        self.assertIn("101", vp)
        self.assertEqual(lp, "10_101_1")

    def test_starved_stream_steps_down_to_480p_and_stays(self):
        throttled = self.base + "throttled/6000/files/" + VIDEO
        r, err, workdir, requests = self.run_video("comp-video-throttled", throttled, THROTTLED, "composition-video-page.png")
        hidden, text, sheet, position = r["preview"]
        # the middle of a 3 s clip is second 1: "开头" at 1 s and "细节" at 2 s are within 1 s
        self.assertEqual([hidden, text, sheet, position], [False, "0:01 开头 细节", True, "-200px 112px"], err[-3000:])
        self.assertEqual(r["marks"], ["2", "1"])
        self.assertTrue(r["lowered"], err[-3000:])
        self.assertEqual(r["quality"], [2, "480p"])
        self.assertEqual(r["src"], self.base + "throttled/6000/files/composition/video/lesson_480.mp4")
        self.assertEqual(r["stays"], [[2, "480p"], True])
        self.assertTrue(r["boxInside"])
        played = [line.split("playing video ", 1)[1].strip() for line in err.splitlines() if "playing video " in line]
        self.assertEqual(played, [throttled, throttled.replace(".mp4", "_720.mp4"), throttled.replace(".mp4", "_480.mp4")])

    def test_hostile_file_name_and_leaving_without_playback(self):
        hostile = self.base + "files/composition/video/.."
        r, err, workdir, requests = self.run_video(
            "comp-video-hostile", hostile, HOSTILE, "composition-video-hostile.png",
            check=lambda workdir: self.assertEqual(self.files_under(workdir, "data", "video"), []))
        self.assertEqual(r["popup"], {"name": "normal", "title": "提示", "tip": "网络异常，播放失败请稍后重试", "buttons": ["确定"]},
                         err[-3000:])
        self.assertEqual(r["overlay"], "请点击视频区域 或 按下空格键播放视频")
        self.assertEqual([r["delay"], r["queue"], r["safe"]], [60000, [], False])
        self.assertIn("video file name is not a plain name: " + hostile, err)
        # no playback: the learning point only
        vp, lp = r["points"]
        self.assertNotIn("101", vp)
        self.assertEqual(lp, "10_101_1")


if __name__ == "__main__":
    import unittest
    unittest.main()
