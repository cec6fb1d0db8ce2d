#!/usr/bin/env python3
"""Runs every tool that takes files on every file of some folders and checks what comes out.

    real_files.py --invoke BIN [-j N] [--limit S] [--tools LIST] [--out DIR] FOLDER...

Each run is one job of corvanthel-invoke on a copy of one file (with a generated companion where
the tool needs two inputs), in a folder of its own with its own TMPDIR and activity folder, and
stopped when it outlives the time limit (a hang). The checks, per run:

- outcome: done, failed with a reason for the file (its skip reason, or a message that is more
  than a generic headline), failed without one, hung;
- PDF outputs: `qpdf --check` no worse than the input's, the page count, form fields,
  annotations, bookmarks, attachments and encryption kept, page 1 rendered (pdftoppm) close to
  the input's page 1, and pages 2 and 3 of split pieces and combined files close to the input's
  pages they came from, not larger than the input (Make PDFs Smaller, on every road);
- media outputs: the streams the operation implies, with frames or samples in them, a measured
  (decoded) length within what the operation implies, not silent over a sounding input, audio
  and video of one length, a fade-out that ends silent, a join at the best input sample rate;
- the inputs unchanged (hashes), nothing new beside them, in the output folder or in TMPDIR but
  the outputs, no helper still running after the job, message and reasons short and free of
  helper warnings and banners, no long activity line.

Make PDFs Smaller is also set beside plain Ghostscript at the matching setting on the files
both handle. One table per tool goes to standard output and DIR/report.txt, with the problems
listed below each table; DIR/results.jsonl holds one line per run. Folders of runs with a
problem are kept in DIR/runs, the others removed.
"""

import argparse
import concurrent.futures
import hashlib
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
from dataclasses import dataclass, field
from pathlib import Path

# The extensions each kind of input is picked by (the file pickers' filters).
PDF_EXTS = {"pdf"}
MERGE_PICTURE_EXTS = {"jpg", "jpeg", "png", "webp", "tiff"}
PICTURE_EXTS = {"png", "jpg", "jpeg", "webp"}
AUDIO_EXTS = {"aac", "aif", "aiff", "m4a", "mp3", "ogg", "wav", "wma", "flac", "opus"}
VIDEO_EXTS = {"mp4", "mov", "avi", "mkv", "wmv", "flv", "m4v", "mpg", "vob", "webm", "mpeg"}
AUDIO_OR_VIDEO_EXTS = AUDIO_EXTS | (VIDEO_EXTS - {"flv", "vob"})
VISUAL_EXTS = PICTURE_EXTS | VIDEO_EXTS

KIND_EXTS = {
    "pdf": PDF_EXTS,
    "merge_picture": MERGE_PICTURE_EXTS,
    "picture": PICTURE_EXTS,
    "audio": AUDIO_EXTS,
    "video": VIDEO_EXTS,
    "audio_or_video": AUDIO_OR_VIDEO_EXTS,
    "visual": VISUAL_EXTS,
}

# A file of another extension that ffprobe reads as sound or video is tried under an added
# extension of its container, as a user who renames it would.
VIDEO_RENAME = {"mov": "mp4", "mp4": "mp4", "matroska": "mkv", "webm": "webm", "avi": "avi",
                "flv": "flv", "mpeg": "mpg", "mpegts": "mpg", "asf": "wmv"}
AUDIO_RENAME = {"mov": "m4a", "mp4": "m4a", "mp3": "mp3", "aac": "aac", "ogg": "ogg",
                "wav": "wav", "flac": "flac", "aiff": "aif", "asf": "wma"}
NOT_MEDIA_FORMATS = {"image2", "tty", "gif", "apng"}

LOCK_PASSWORD = "Trial-Lock-4821"
WRONG_PASSWORD = "not-the-password-7"
PASSWORD_GUESSES = ["owner", "master", "user", "test", "password", "secret", "asdfasdf"]

# Headlines that name no reason of their own.
GENERIC_LINES = [
    re.compile(r"^None of the selected .* could be .*"),
    re.compile(r"^Not enough .* could be combined.*"),
    re.compile(r"^The selected file could not be combined.*"),
    re.compile(r"^Could not combine the selected videos\.$"),
    re.compile(r"^Combined PDF was not created\..*"),
    re.compile(r"^Check your files.*"),
]
NOISE = re.compile(r"WARNING:|ffmpeg version|configuration: |--prefix=|built with gcc|"
                   r"Copyright \(c\)")
MAX_TEXT = 500
MAX_ACTIVITY_LINE = 2000

# A media run this long shows ffmpeg's progress: its bar takes at least this many values.
SLOW_RUN_SECONDS = 30
FOLLOWED_VALUES = 3

# The columns of every table, then those of some tools.
COLUMNS = [
    ("files", "runs, one file each"),
    ("done", "finished with an output"),
    ("fail+why", "failed or skipped, with a reason for the file"),
    ("fail-why", "failed or skipped, without a reason for the file"),
    ("hung", "still running at the time limit (stopped then)"),
    ("invalid", "an output missing, unreadable or wrong (see the list)"),
    ("pages", "an output with another page count than it should have"),
    ("larger", "an output larger than its input"),
    ("leftover", "files left beside the input, in the output folder or TMPDIR, or a helper "
                 "left running"),
    ("changed", "an input changed (or an input-side file lost)"),
    ("noisy", "a message or reason over 500 characters or with helper warnings or banner, or "
              "a long activity line"),
    ("lost", "form fields, annotations, bookmarks, attachments or encryption lost"),
    ("render", "page 1 renders far from the input's page 1"),
    ("readable", "failed though qpdf or Ghostscript finds pages in the file"),
    ("unfollowed", f"a media run over {SLOW_RUN_SECONDS} s whose bar took fewer than "
                   f"{FOLLOWED_VALUES} values"),
]
COLUMN_HELP = dict(COLUMNS)
PDF_TOOLS = {"pdf_compress", "pdf_password", "pdf_split", "pdf_merge"}


def log(text):
    print(text, file=sys.stderr, flush=True)


def sha256(path):
    digest = hashlib.sha256()
    with open(path, "rb") as handle:
        for block in iter(lambda: handle.read(1 << 20), b""):
            digest.update(block)
    return digest.hexdigest()


def run_capture(args, limit, env=None, cwd=None):
    """(exit code or None on a time-out, stdout, stderr) of a checking command."""
    try:
        done = subprocess.run(args, capture_output=True, timeout=limit, env=env, cwd=cwd,
                              stdin=subprocess.DEVNULL)
    except subprocess.TimeoutExpired:
        return None, "", ""
    except OSError as error:
        return -1, "", str(error)
    return (done.returncode, done.stdout.decode("utf-8", "replace"),
            done.stderr.decode("utf-8", "replace"))


def short(text, size=160):
    text = " ".join(str(text).split())
    return text if len(text) <= size else text[: size - 3] + "..."


# ---------------------------------------------------------------------------------------------
# PDF facts


def password_args(password):
    return [f"--password={password}"] if password else []


def count_outlines(items):
    return sum(1 + count_outlines(item.get("kids", [])) for item in items)


def resolve(objects, value):
    if isinstance(value, str) and value.endswith(" R"):
        entry = objects.get("obj:" + value, {})
        if "value" in entry:
            return entry["value"]
        if "stream" in entry:
            return entry["stream"].get("dict")
        return None
    return value


def count_annotations(objects, pages):
    total = 0
    for page in pages:
        page_dict = resolve(objects, page.get("object"))
        if not isinstance(page_dict, dict):
            continue
        annots = resolve(objects, page_dict.get("/Annots"))
        if not isinstance(annots, list):
            continue
        for annot in annots:
            annot_dict = resolve(objects, annot)
            if isinstance(annot_dict, dict) and annot_dict.get("/Subtype") != "/Popup":
                total += 1
    return total


def pdf_facts(path, limit, password=None, light=False):
    """What qpdf says of a PDF: check rank (0 clean, 1 warnings, 2 errors), problems, pages,
    encryption and the interactive parts; None where it cannot tell. Light: the check and
    the page count alone; pages: the page count alone."""
    facts = {"bytes": os.path.getsize(path) if os.path.exists(path) else 0, "rank": None,
             "problems": None, "check_text": "", "pages": None, "encrypted": None,
             "needs_password": None, "fields": None, "annotations": None, "outlines": None,
             "attachments": None}
    pw = password_args(password)
    if light == "pages":
        code, out, _ = run_capture(["qpdf", "--show-npages", *pw, str(path)], limit)
        if code in (0, 3) and out.strip().isdigit():
            facts["pages"] = int(out.strip())
        return facts
    code, out, err = run_capture(["qpdf", "--check", *pw, str(path)], limit)
    text = out + err
    if code is not None and "File is not encrypted" in out:
        facts["encrypted"] = False
    elif code is not None and (re.search(r"^R = ", out, re.M) or "invalid password" in err):
        facts["encrypted"] = True
    facts["needs_password"] = False
    if facts["encrypted"] is not False:
        needs, _, _ = run_capture(["qpdf", "--requires-password", str(path)], limit)
        facts["needs_password"] = needs == 0
    lines = [line for line in text.splitlines() if re.search(r"WARNING|ERROR|error", line)]
    if code is None:
        facts["rank"], facts["problems"], facts["check_text"] = 2, 1, "qpdf --check ran too long"
    else:
        facts["rank"] = {0: 0, 3: 1}.get(code, 2)
        facts["problems"] = len(lines) if code != 0 else 0
        facts["check_text"] = lines[0].replace(str(path), Path(path).name) if lines else ""
    code = None
    if not light:
        code, out, _ = run_capture(["qpdf", "--json=2", "--json-key=qpdf", "--json-key=pages",
                                    "--json-key=acroform", "--json-key=outlines",
                                    "--json-key=attachments", *pw, str(path)], limit)
    if code in (0, 3):
        try:
            document = json.loads(out)
            objects = document["qpdf"][1]
            facts["pages"] = len(document["pages"])
            facts["fields"] = len(document["acroform"]["fields"])
            facts["outlines"] = count_outlines(document["outlines"])
            facts["attachments"] = len(document["attachments"])
            facts["annotations"] = count_annotations(objects, document["pages"])
        except (ValueError, KeyError, IndexError, TypeError):
            pass
    if facts["pages"] is None:
        code, out, _ = run_capture(["qpdf", "--show-npages", *pw, str(path)], limit)
        if code in (0, 3) and out.strip().isdigit():
            facts["pages"] = int(out.strip())
    return facts


def check_messages(path, limit, password=None):
    """The problems `qpdf --check` finds, each without the file's name and its numbers
    (objects and offsets differ from file to file)."""
    code, out, err = run_capture(["qpdf", "--check", *password_args(password), str(path)], limit)
    if code is None:
        return {"qpdf --check ran too long"}
    found = set()
    if code == 0:
        return found
    lines = [line for line in out.splitlines() if re.search(r"WARNING|ERROR", line)]
    lines += [line for line in err.splitlines() if line.strip()
              and "operation succeeded with warnings" not in line]
    for line in "\n".join(lines).replace(str(path), "").splitlines():
        if line.strip():
            line = re.sub(r"^(WARNING|ERROR):\s*", "", line.strip())
            # Where in the file: in an object stream or not, as qpdf read it there.
            line = re.sub(r"^(object stream \d+\s*)?(\([^)]*\))?:\s*", "", line)
            found.add(re.sub(r"\d+", "#", line))
    return found


def own_check_messages(subject, workdir, limit):
    """What `qpdf --check` finds in the input once qpdf writes it out plainly (no object
    streams): problems inside compressed objects are read, and said, only then."""
    if subject.own_check is None:
        password = subject.password[0] if subject.password else None
        copy = Path(workdir) / f"own-check-{os.getpid()}-{threading.get_ident()}.pdf"
        try:
            code, _, _ = run_capture(["qpdf", "--object-streams=disable", "--decrypt",
                                      *password_args(password), str(subject.path), str(copy)],
                                     limit)
            found = check_messages(copy, limit) if code in (0, 3) and copy.exists() else set()
        finally:
            copy.unlink(missing_ok=True)
        subject.own_check = found | check_messages(subject.path, limit, password)
    return subject.own_check


def gs_page_count(path, workdir, limit):
    """The pages Ghostscript finds in a PDF and writes out again, or None. A file without page
    objects counts 0, though Ghostscript would draw a blank page of it; a file it counts pages
    in but cannot write counts 0 too."""
    literal = re.sub(r"([()\\])", r"\\\1", str(path))
    code, out, _ = run_capture(["gs", "-q", "-dNODISPLAY", "-dSAFER", "-dNOPAUSE", "-dBATCH",
                                f"--permit-file-read={path}", "-c",
                                f"({literal}) (r) file runpdfbegin pdfpagecount = quit"], limit)
    lines = [line.strip() for line in out.splitlines() if line.strip()]
    if code != 0 or not lines or not lines[-1].isdigit():
        return None
    pages = int(lines[-1])
    if pages:
        folder = Path(tempfile.mkdtemp(prefix="gs-read-", dir=workdir))
        try:
            code, _, _ = run_capture(["gs", "-q", "-dSAFER", "-dNOPAUSE", "-dBATCH",
                                      "-sDEVICE=pdfwrite", f"-sOutputFile={folder / 'out.pdf'}",
                                      str(path)], limit, env=dict(os.environ, TMPDIR=str(folder)))
        finally:
            shutil.rmtree(folder, ignore_errors=True)
        pages = pages if code == 0 else 0
    return pages


def find_password(path, limit):
    """(password, 'owner' or 'user') for an encrypted PDF, from its name or common guesses."""
    name = os.path.basename(path)
    guesses = re.findall(r"[OU]=([^,_.]+)", name)
    guesses += PASSWORD_GUESSES + [part for part in re.split(r"[,_.=\-]+", name) if part]
    found_user = None
    seen = set()
    for guess in guesses:
        if guess in seen:
            continue
        seen.add(guess)
        code, out, _ = run_capture(["qpdf", "--show-encryption", f"--password={guess}",
                                    str(path)], limit)
        if code is None:
            return None
        if "Supplied password is owner password" in out:
            return guess, "owner"
        if "Supplied password is user password" in out and found_user is None:
            found_user = guess
    return (found_user, "user") if found_user else None


def render_page1(path, workdir, limit, password=None, page=1):
    """Page 1 (or `page`) as (width, height, gray bytes) at 20 dpi, or None."""
    prefix = Path(workdir) / f"render-{os.getpid()}-{threading.get_ident()}"
    args = ["pdftoppm", "-r", "20", "-gray", "-f", str(page), "-l", str(page), "-singlefile"]
    if password:
        args += ["-opw", password, "-upw", password]
    code, _, _ = run_capture([*args, str(path), str(prefix)], limit)
    picture = prefix.with_suffix(".pgm")
    try:
        if code != 0 or not picture.exists():
            return None
        data = picture.read_bytes()
    finally:
        picture.unlink(missing_ok=True)
    match = re.match(rb"P5\s+(\d+)\s+(\d+)\s+(\d+)\s", data)
    if not match:
        return None
    width, height = int(match.group(1)), int(match.group(2))
    pixels = data[match.end():]
    return (width, height, pixels) if len(pixels) >= width * height else None


def render_distance(first, second):
    """The share of pixels more than 64 levels apart, the larger picture sampled down to the
    smaller (a page unit folded into the page size renders larger); 1.0 for another shape."""
    if first[0] * first[1] > second[0] * second[1]:
        first, second = second, first
    (w1, h1, p1), (w2, h2, p2) = first, second
    if w1 == 0 or h1 == 0 or abs(w1 / h1 - w2 / h2) > 0.03 * (w2 / h2) + 2 / h1:
        return 1.0
    far = 0
    for row in range(h1):
        source_row = min(h2 - 1, row * h2 // h1) * w2
        a = p1[row * w1: row * w1 + w1]
        b = [p2[source_row + min(w2 - 1, col * w2 // w1)] for col in range(w1)]
        far += sum(1 for x, y in zip(a, b) if abs(x - y) > 64)
    return far / (w1 * h1)


# ---------------------------------------------------------------------------------------------
# Media facts


def decode_stream(path, selector, limit, with_volume):
    """Decoded length (s), frames or samples and, for sound, the peak in dB, of one stream."""
    args = ["ffmpeg", "-nostdin", "-hide_banner", "-nostats", "-i", str(path), "-map", selector]
    if with_volume:
        args += ["-af", "volumedetect"]
    args += ["-f", "null", "-", "-progress", "pipe:1"]
    code, out, err = run_capture(args, limit)
    if code is None:
        return {"length": None, "count": None, "peak": None, "timed_out": True}
    times = re.findall(r"^out_time_us=(\d+)", out, re.M)
    frames = re.findall(r"^frame=(\d+)", out, re.M)
    samples = re.search(r"n_samples: (\d+)", err)
    peak = re.search(r"max_volume: (-?[\d.]+|-inf) dB", err)
    length = int(times[-1]) / 1e6 if times else None
    if with_volume:
        count = int(samples.group(1)) if samples else 0
    else:
        count = int(frames[-1]) if frames else 0
    peak_db = None
    if peak:
        peak_db = -200.0 if peak.group(1) == "-inf" else float(peak.group(1))
    return {"length": length if count else 0.0, "count": count, "peak": peak_db,
            "timed_out": False}


def media_facts(path, limit):
    facts = {"readable": False, "format": None, "header_length": None, "video": None,
             "audio": None, "sample_rate": None, "channels": None}
    code, out, _ = run_capture(["ffprobe", "-v", "error", "-show_entries",
                                "format=duration,format_name:stream=index,codec_type,codec_name,"
                                "sample_rate,channels:stream_disposition=attached_pic",
                                "-of", "json", str(path)], limit)
    if code != 0:
        return facts
    try:
        probe = json.loads(out)
    except ValueError:
        return facts
    fmt = probe.get("format", {})
    facts["format"] = fmt.get("format_name")
    try:
        facts["header_length"] = float(fmt["duration"])
    except (KeyError, ValueError, TypeError):
        pass
    streams = probe.get("streams", [])
    video = [s for s in streams if s.get("codec_type") == "video"
             and not s.get("disposition", {}).get("attached_pic") and s.get("codec_name") != "ansi"]
    audio = [s for s in streams if s.get("codec_type") == "audio"]
    facts["readable"] = bool(video or audio)
    if video:
        facts["video"] = decode_stream(path, f"0:{video[0]['index']}", limit, False)
    if audio:
        facts["audio"] = decode_stream(path, f"0:{audio[0]['index']}", limit, True)
        try:
            facts["sample_rate"] = int(audio[0].get("sample_rate") or 0)
        except ValueError:
            facts["sample_rate"] = 0
        facts["channels"] = int(audio[0].get("channels") or 0)
    return facts


def media_length(facts, kind=None):
    """The decoded length of the stream of `kind`, or of the longer one."""
    lengths = []
    for name in ([kind] if kind else ["video", "audio"]):
        stream = facts.get(name)
        if stream and stream["length"]:
            lengths.append(stream["length"])
    return max(lengths) if lengths else None


def tail_peak(path, limit):
    code, _, err = run_capture(["ffmpeg", "-nostdin", "-hide_banner", "-sseof", "-0.03", "-i",
                                str(path), "-map", "0:a:0", "-af", "volumedetect", "-f", "null",
                                "-"], limit)
    peak = re.search(r"max_volume: (-?[\d.]+|-inf) dB", err)
    if code != 0 or not peak:
        return None
    return -200.0 if peak.group(1) == "-inf" else float(peak.group(1))


# ---------------------------------------------------------------------------------------------
# Subjects, fixtures and modes


@dataclass
class Subject:
    path: Path
    label: str
    name: str  # the copy's file name
    kinds: set
    renamed: bool = False
    sha: str = ""
    pdf: dict = None
    password: tuple = None
    render: tuple = None
    media: dict = None
    own_check: set = None  # own_check_messages, on first need
    gs_pages: int = None  # gs_page_count where qpdf finds no page; None when not asked


@dataclass
class Mode:
    tool: str
    name: str
    kind: str
    request: object  # (run) -> request dict
    expect: dict = field(default_factory=dict)


def job_request(tool, inputs, **extra):
    request = {"tool_id": tool, "inputs": [str(p) for p in inputs], "visual_inputs": [],
               "urls": [], "dry_run": False, "options": {}}
    request.update(extra)
    return request


def operations(*ops):
    return json.dumps(list(ops))


def build_modes():
    modes = []
    for level in ("low", "medium", "high"):
        modes.append(Mode("pdf_compress", level, "pdf",
                          lambda run, level=level: job_request("pdf_compress", [run.subject_copy],
                                                               preset=level),
                          {"gs": level}))
    modes.append(Mode("pdf_password", "lock", "pdf", lambda run: job_request(
        "pdf_password", [run.subject_copy], password=LOCK_PASSWORD,
        options={"mode": "protect"})))
    modes.append(Mode("pdf_password", "unlock-wrong", "pdf", lambda run: job_request(
        "pdf_password", [run.subject_copy], password=WRONG_PASSWORD,
        options={"mode": "unlock"})))
    modes.append(Mode("pdf_password", "unlock-right", "pdf_encrypted", lambda run: job_request(
        "pdf_password", [run.subject_copy], password=run.subject.password[0],
        options={"mode": "unlock"})))
    for name, options in (("all", {"split_mode": "all_pages"}),
                          ("every-2", {"split_mode": "every_n_pages", "pages_per_chunk": "2"}),
                          ("page-1", {"split_mode": "specific_pages", "specific_pages": "1"}),
                          ("pictures", {"split_mode": "all_pages", "extract_images": "true"})):
        modes.append(Mode("pdf_split", name, "pdf",
                          lambda run, options=options: job_request(
                              "pdf_split", [run.subject_copy], output_dir=str(run.out),
                              options={"destination_mode": "output_directory", **options})))
    for kind in ("pdf", "merge_picture"):
        modes.append(Mode("pdf_merge", "with-page" if kind == "pdf" else "picture", kind,
                          lambda run: job_request(
                              "pdf_merge", [run.subject_copy, run.companion("fx.pdf")],
                              output=str(run.out / "merged.pdf"))))

    for preset in ("music_mp3", "balanced_aac", "archive_flac", "music_ogg", "editing_wav"):
        modes.append(Mode("audio_convert", preset, "audio_or_video",
                          lambda run, preset=preset: job_request(
                              "audio_convert", [run.subject_copy], preset=preset),
                          {"audio": True, "video": False, "length": "same"}))
    audio_edits = [
        ("trim-30s", [{"kind": "trim", "trim_start": "0.00", "trim_duration": "30.00"}],
         {"length": "trim30"}),
        ("fade-2s", [{"kind": "fade", "fade_in_seconds": 2, "fade_out_seconds": 2}],
         {"length": "same", "fade_out": True}),
        ("speed-125", [{"kind": "speed", "speed_multiplier": 1.25}], {"length": "speed125"}),
        ("louder", [{"kind": "volume", "volume_percent": 125}, {"kind": "normalize"}],
         {"length": "same"}),
        ("cleanup", [{"kind": "remove_silence", "threshold_db": -35,
                      "minimum_silence_seconds": 0.3}, {"kind": "normalize"}],
         {"length": "at_most"}),
    ]
    for name, ops, expect in audio_edits:
        modes.append(Mode("audio_edit", name, "audio",
                          lambda run, ops=ops: job_request(
                              "audio_edit", [run.subject_copy],
                              options={"operations": operations(*ops)}),
                          {"audio": True, "video": False, **expect}))
    modes.append(Mode("audio_edit", "combine", "audio", lambda run: job_request(
        "audio_edit", [run.subject_copy, run.companion("tone.wav")], output_dir=str(run.out),
        options={"destination_mode": "output_directory",
                 "operations": operations({"kind": "merge"}, {"kind": "normalize"})}),
        {"audio": True, "video": False, "length": "plus_companion", "companion": "tone.wav",
         "best_rate": True, "single_output": True}))

    video_presets = [("mp4_balanced", "mp4"), ("mkv_efficient", "mkv"), ("mov_balanced", "mov"),
                     ("webm_balanced", "webm"), ("avi_balanced", "avi"),
                     ("gif_small_fast", "gif"), ("audio_only_balanced", "audio_only")]
    for preset, kind in video_presets:
        expect = {"video": kind != "audio_only", "audio": "if_input", "length": "same"}
        if kind == "gif":
            expect["audio"] = False
        if kind == "audio_only":
            expect["audio"] = True
        modes.append(Mode("video_convert", preset, "video",
                          lambda run, preset=preset, kind=kind: job_request(
                              "video_convert", [run.subject_copy], preset=preset,
                              options={"output_format": kind}), expect))
    for template in ("builtin-trim", "builtin-email", "builtin-tiktok", "builtin-youtube"):
        modes.append(Mode("video_edit", template.removeprefix("builtin-"), "video",
                          lambda run, template=template: job_request(
                              "video_edit", [run.subject_copy], preset=template),
                          {"video": True, "audio": "if_input",
                           "length": "trim30" if template == "builtin-trim" else "same"}))
    modes.append(Mode("video_edit", "watermark", "video", lambda run: job_request(
        "video_edit", [run.subject_copy], options={"operations": operations(
            {"kind": "watermark", "image_path": str(run.companion("mark.png")),
             "position": "bottom_right", "size": "medium", "opacity": 0.8})}),
        {"video": True, "audio": "if_input", "length": "same"}))
    modes.append(Mode("video_edit", "fade", "video", lambda run: job_request(
        "video_edit", [run.subject_copy], options={"operations": operations(
            {"kind": "fade", "fade_in_seconds": 1, "fade_out_seconds": 1,
             "also_fade_audio": True})}),
        {"video": True, "audio": "if_input", "length": "same"}))
    modes.append(Mode("video_edit", "as-watermark", "picture", lambda run: job_request(
        "video_edit", [run.companion("clip.mp4")], options={"operations": operations(
            {"kind": "watermark", "image_path": str(run.subject_copy),
             "position": "bottom_right", "size": "medium", "opacity": 0.8})}),
        {"video": True, "audio": True, "length": "companion", "companion": "clip.mp4"}))
    for name, options in (("fast", {}), ("fades", {"gap_transitions": "fade",
                                                    "gap_durations": "0.5",
                                                    "prefer_stream_copy": "false"})):
        modes.append(Mode("video_merge", name, "video",
                          lambda run, options=options: job_request(
                              "video_merge", [run.subject_copy, run.companion("clip.mp4")],
                              output=str(run.out / "combined.mp4"), options=dict(options)),
                          {"video": True, "audio": "if_input", "length": "plus_companion",
                           "companion": "clip.mp4", "overlap": 0.5 if name == "fades" else 0,
                           "single_output": True}))
    modes.append(Mode("video_from_audio", "audio", "audio", lambda run: job_request(
        "video_from_audio", [run.subject_copy], visual_inputs=[str(run.companion("mark.png"))],
        output_dir=str(run.out), options={"destination_mode": "output_directory"}),
        {"video": True, "audio": True, "length": "same_audio"}))
    modes.append(Mode("video_from_audio", "as-visual", "visual", lambda run: job_request(
        "video_from_audio", [run.companion("tone.wav")], visual_inputs=[str(run.subject_copy)],
        output_dir=str(run.out), options={"destination_mode": "output_directory"}),
        {"video": True, "audio": True, "length": "companion", "companion": "tone.wav"}))
    return modes


COMPANIONS = {"pdf_merge": ["fx.pdf"], "audio_edit:combine": ["tone.wav"],
              "video_edit:watermark": ["mark.png"], "video_edit:as-watermark": ["clip.mp4"],
              "video_merge": ["clip.mp4"], "video_from_audio:audio": ["mark.png"],
              "video_from_audio:as-visual": ["tone.wav"]}


def companions_of(mode):
    return COMPANIONS.get(f"{mode.tool}:{mode.name}", COMPANIONS.get(mode.tool, []))


def make_fixtures(folder, limit):
    folder.mkdir(parents=True, exist_ok=True)
    steps = [
        ["gs", "-q", "-dSAFER", "-sDEVICE=pdfwrite", "-o", str(folder / "fx.pdf"), "-c",
         "/Helvetica findfont 24 scalefont setfont 72 700 moveto (Trial page) show showpage"],
        ["ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
         "testsrc2=size=320x240:rate=25:duration=3", "-f", "lavfi", "-i",
         "sine=frequency=440:sample_rate=48000:duration=3", "-ac", "2", "-c:v", "libx264",
         "-preset", "veryfast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest",
         str(folder / "clip.mp4")],
        ["ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
         "sine=frequency=330:sample_rate=44100:duration=3", "-ac", "2",
         str(folder / "tone.wav")],
        ["ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
         "testsrc2=size=96x64", "-frames:v", "1", str(folder / "mark.png")],
    ]
    for step in steps:
        code, _, err = run_capture(step, limit)
        if code != 0:
            sys.exit(f"could not make a fixture with {step[0]}: {err.strip()}")
    return {name: media_facts(folder / name, limit) for name in ("clip.mp4", "tone.wav")}


def discover(folders):
    subjects, others = [], []
    for folder in folders:
        root = Path(folder).resolve()
        if root.is_file():
            entries = [(root.parent, root.name)]
            base = root.parent
        else:
            base = root
            entries = []
            for parent, dirs, files in os.walk(root):
                dirs.sort()
                entries += [(Path(parent), name) for name in sorted(files)]
        for parent, name in entries:
            path = parent / name
            if not path.is_file() or path.is_symlink():
                continue
            label = f"{base.name}/{path.relative_to(base)}"
            ext = name.rsplit(".", 1)[-1].lower() if "." in name else ""
            kinds = {kind for kind, exts in KIND_EXTS.items() if ext in exts}
            subject = Subject(path, label, name, kinds)
            (subjects if kinds else others).append(subject)
    return subjects, others


def rename_media(subject, limit):
    """Gives a file no picker takes, but that ffprobe reads as sound or video, an extension."""
    facts = media_facts(subject.path, limit)
    fmt = (facts["format"] or "").split(",")[0]
    decoded = [s for s in (facts["video"], facts["audio"]) if s and s["count"]]
    if not decoded or fmt in NOT_MEDIA_FORMATS:
        return False
    ext = (VIDEO_RENAME if facts["video"] else AUDIO_RENAME).get(fmt)
    if ext is None:
        return False
    subject.name = f"{subject.name}.{ext}"
    subject.label = f"{subject.label} (as .{ext})"
    subject.kinds = {kind for kind, exts in KIND_EXTS.items() if ext in exts}
    subject.renamed = True
    subject.media = facts
    return True


def inspect(subject, needs, scratch, limit, with_gs):
    subject.sha = sha256(subject.path)
    if "pdf" in subject.kinds and needs & {"pdf", "pdf_encrypted"}:
        subject.pdf = pdf_facts(subject.path, limit)
        if with_gs and not (subject.pdf["rank"] in (0, 1) and subject.pdf["pages"]):
            subject.gs_pages = gs_page_count(subject.path, scratch, limit)
        if subject.pdf["encrypted"]:
            subject.password = find_password(subject.path, limit)
            if subject.password:
                subject.kinds.add("pdf_encrypted")
                subject.pdf = pdf_facts(subject.path, limit, subject.password[0])
        subject.render = render_page1(subject.path, scratch, limit,
                                      subject.password[0] if subject.password else None)
    if subject.kinds & {"audio", "video", "audio_or_video"} and subject.media is None \
            and needs & {"audio", "video", "audio_or_video"}:
        subject.media = media_facts(subject.path, limit)


# ---------------------------------------------------------------------------------------------
# One run


@dataclass
class Run:
    mode: Mode
    subject: Subject
    dir: Path
    outcome: str = ""
    reason: str = ""
    reason_parts: list = field(default_factory=list)
    message: str = ""
    seconds: float = 0.0
    problems: list = field(default_factory=list)  # (column, text)
    outputs: list = field(default_factory=list)
    bytes_after: int = 0
    result: dict = field(default_factory=dict)
    finished: bool = False  # the job, whether or not it skipped the file under trial
    render_distance: float = None
    stop_seconds: float = None

    @property
    def inp(self):
        return self.dir / "in"

    @property
    def out(self):
        return self.dir / "out"

    @property
    def tmp(self):
        return self.dir / "tmp"

    @property
    def subject_copy(self):
        return self.inp / self.subject.name

    def companion(self, name):
        return self.inp / name

    def problem(self, column, text):
        self.problems.append((column, text))


def tree_entries(folder):
    return sorted(p.name for p in folder.iterdir()) if folder.exists() else []


def processes_with_tmpdir(tmpdir):
    """Processes whose TMPDIR is this run's: helpers the run left behind."""
    marker = f"TMPDIR={tmpdir}".encode()
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit() or int(entry) == os.getpid():
            continue
        try:
            with open(f"/proc/{entry}/environ", "rb") as handle:
                if marker in handle.read().split(b"\0"):
                    found.append(int(entry))
        except OSError:
            continue
    return found


class Trial:
    def __init__(self, args, fixtures_dir, fixture_facts):
        self.args = args
        self.fixtures_dir = fixtures_dir
        self.fixture_facts = fixture_facts
        self.lock = threading.Lock()
        self.results = open(args.out / "results.jsonl", "w", encoding="utf-8")
        self.runs = []
        self.gs = {}  # (subject path, level) -> bytes or None
        self.counter = 0
        self.live = set()  # the jobs running now
        self.errors = []
        self.stopping = False

    def safe_execute(self, mode, subject):
        if self.stopping:
            return
        try:
            self.execute(mode, subject)
        except Exception as error:  # a fault of the trial itself: noted, the others go on
            with self.lock:
                self.errors.append(f"{mode.tool}:{mode.name} {subject.label}: {error!r}")
            log(f"trial error in {mode.tool}:{mode.name} {subject.label}: {error!r}")

    def stop_all(self):
        """Stops the running jobs: Stop first, then the whole process group."""
        self.stopping = True
        with self.lock:
            live = list(self.live)
        for proc in live:
            try:
                proc.send_signal(signal.SIGTERM)
            except OSError:
                pass
        deadline = time.monotonic() + 10
        for proc in live:
            try:
                proc.wait(timeout=max(0.1, deadline - time.monotonic()))
            except subprocess.TimeoutExpired:
                pass
            try:
                os.killpg(proc.pid, signal.SIGKILL)
            except OSError:
                pass

    # -- the job ---------------------------------------------------------------------------

    def execute(self, mode, subject):
        with self.lock:
            self.counter += 1
            number = self.counter
        safe = re.sub(r"[^A-Za-z0-9._-]+", "_", subject.name)[:60]
        run = Run(mode, subject, self.args.out / "runs" / mode.tool / mode.name /
                  f"{number:05d}-{safe}")
        for folder in (run.inp, run.out, run.tmp, run.dir / "data"):
            folder.mkdir(parents=True, exist_ok=True)
        originals = {}
        shutil.copyfile(subject.path, run.subject_copy)
        os.chmod(run.subject_copy, 0o644)
        originals[run.subject_copy] = subject.sha
        for name in companions_of(mode):
            shutil.copyfile(self.fixtures_dir / name, run.companion(name))
            originals[run.companion(name)] = sha256(run.companion(name))
        before = set(tree_entries(run.inp))
        request = mode.request(run)
        env = dict(os.environ, TMPDIR=str(run.tmp), CORVANTHEL_ACTIVITY_DIR=str(run.dir / "data"))
        started = time.monotonic()
        with open(run.dir / "events.txt", "wb") as events:
            proc = subprocess.Popen([str(self.args.invoke), "--wait-job", "start_job",
                                     json.dumps({"request": request})],
                                    stdout=subprocess.PIPE, stderr=events,
                                    stdin=subprocess.DEVNULL, env=env, cwd=run.dir,
                                    start_new_session=True)
            with self.lock:
                self.live.add(proc)
            hung = False
            try:
                stdout, _ = proc.communicate(timeout=self.args.limit)
            except subprocess.TimeoutExpired:
                hung = True
                proc.send_signal(signal.SIGTERM)
                stopped_at = time.monotonic()
                try:
                    stdout, _ = proc.communicate(timeout=self.args.stop_grace)
                    run.stop_seconds = time.monotonic() - stopped_at
                except subprocess.TimeoutExpired:
                    run.problem("hung", f"Stop did not end the job within {self.args.stop_grace} s")
                    os.killpg(proc.pid, signal.SIGKILL)
                    stdout, _ = proc.communicate()
        run.seconds = time.monotonic() - started
        with self.lock:
            self.live.discard(proc)
        if self.stopping:
            return run
        if hung:
            left = processes_with_tmpdir(run.tmp)
            if left:
                run.problem("leftover", f"{len(left)} helper(s) still running after Stop")
                for pid in left:
                    try:
                        os.kill(pid, signal.SIGKILL)
                    except OSError:
                        pass
        snapshot = None
        try:
            snapshot = json.loads(stdout.decode("utf-8", "replace"))
        except ValueError:
            pass
        self.judge(run, snapshot, hung, proc.returncode)
        self.check_leftovers(run, before)
        self.check_inputs(run, originals)
        self.check_text(run)
        self.check_progress(run)
        if run.outcome == "done":
            self.check_outputs(run)
        self.record(run, request)
        return run

    def judge(self, run, snapshot, hung, code):
        result = (snapshot or {}).get("result") or {}
        run.result = result
        run.message = (snapshot or {}).get("message") or result.get("message") or ""
        if snapshot is None:
            text = (run.dir / "events.txt").read_text("utf-8", "replace")
            lines = [line for line in text.splitlines() if line and not line.startswith("{")]
            run.message = lines[-1] if lines else f"no answer (exit {code})"
        names = result.get("skipped_file_names") or []
        reasons = result.get("skipped_file_reasons") or []
        own = [r for n, r in zip(names, reasons) if n == run.subject.name]
        if not own and names and run.subject.name not in (result.get("file_names") or []):
            own = list(reasons)
        if hung:
            run.outcome = "hung"
            stop = "" if run.stop_seconds is None else f"; Stop took {run.stop_seconds:.1f} s"
            run.problem("hung", f"ran past {self.args.limit:g} s{stop}")
            return
        state = (snapshot or {}).get("state")
        run.finished = state == "finished" and bool(result.get("ok"))
        if run.finished and run.subject.name not in names:
            run.outcome = "done"
            return
        run.outcome = "failed"
        lines = [line.strip() for line in run.message.splitlines() if line.strip()]
        specific = [line for line in lines if not any(p.match(line) for p in GENERIC_LINES)]
        if state == "finished" and run.subject.name in names:
            specific = []  # the message of a finished job speaks of the others
        run.reason_parts = own + specific
        run.reason = " | ".join(run.reason_parts)
        if not run.reason:
            run.problem("fail-why", run.message or "no message")
        if run.mode.name == "unlock-right" and run.subject.password[1] == "owner":
            run.problem("invalid", f"not unlocked with its owner password: {run.reason}")

    def check_leftovers(self, run, before):
        tmp_left = tree_entries(run.tmp)
        if tmp_left:
            run.problem("leftover", "in TMPDIR: " + ", ".join(tmp_left[:5]))
        new_in = [n for n in tree_entries(run.inp) if n not in before]
        new_out = tree_entries(run.out)
        outputs = []
        if run.finished:
            outputs = self.find_outputs(run, new_in, new_out)
        run.outputs = outputs if run.outcome == "done" else []
        expected = {p.name for p in outputs}
        stray = [f"in/{n}" for n in new_in if n not in expected] + \
                [f"out/{n}" for n in new_out if n not in expected]
        if run.mode.tool == "pdf_split" and run.finished:
            stem = Path(run.subject.name).stem
            stray = [s for s in stray if not (s.startswith(f"out/{stem}_")
                                              and not s.endswith("-corvanthel-temp"))]
        if stray:
            run.problem("leftover", ", ".join(stray[:5]))

    def find_outputs(self, run, new_in, new_out):
        tool = run.mode.tool
        if tool == "pdf_password":
            return [run.subject_copy]
        if tool == "pdf_split":
            stem = Path(run.subject.name).stem
            return [run.out / n for n in new_out
                    if n.startswith(f"{stem}_") and n.endswith(".pdf")]
        return self._result_outputs(run)

    def _result_outputs(self, run):
        result = run.result
        if run.mode.expect.get("single_output") or run.mode.tool in ("pdf_merge", "video_merge"):
            path = result.get("output_path")
            return [Path(path)] if path else []
        root = result.get("output_root") or ""
        names = result.get("file_names") or []
        if root and names:
            return [Path(root) / name for name in names]
        path = result.get("output_path")
        return [Path(path)] if path else []

    def check_inputs(self, run, originals):
        for path, digest in originals.items():
            if run.mode.tool == "pdf_password" and path == run.subject_copy \
                    and run.outcome == "done":
                continue
            if not path.exists():
                run.problem("changed", f"{path.name} is gone")
            elif sha256(path) != digest:
                run.problem("changed", f"{path.name} was rewritten")

    def check_progress(self, run):
        """A long media run moves its bar: distinct progress values in its job-progress events."""
        if run.mode.tool in PDF_TOOLS or run.seconds is None or run.seconds <= SLOW_RUN_SECONDS:
            return
        values = set()
        text = (run.dir / "events.txt").read_text("utf-8", "replace")
        for line in text.splitlines():
            if not line.startswith("{"):
                continue
            try:
                event = json.loads(line)
            except ValueError:
                continue
            if event.get("event") == "job-progress":
                value = (event.get("payload") or {}).get("progress")
                if isinstance(value, (int, float)):
                    values.add(value)
        if len(values) < FOLLOWED_VALUES:
            run.problem("unfollowed", f"{run.seconds:.0f} s with {len(values)} progress value(s)")

    def check_text(self, run):
        # The texts the system wrote, each on its own (run.reason joins several of them).
        texts = [run.message, *run.reason_parts]
        for text in texts:
            if len(text) > MAX_TEXT:
                run.problem("noisy", f"{len(text)} characters: {short(text, 80)}")
                break
            if NOISE.search(text):
                run.problem("noisy", short(text, 120))
                break
        for path in (run.dir / "data").rglob("*"):
            if path.is_file():
                with open(path, "rb") as handle:
                    longest = max((len(line) for line in handle), default=0)
                if longest > MAX_ACTIVITY_LINE:
                    run.problem("noisy", f"an activity line of {longest} bytes in {path.name}")

    # -- outputs ---------------------------------------------------------------------------

    def check_outputs(self, run):
        if not run.outputs:
            run.problem("invalid", "done, but no output file")
            return
        for output in run.outputs:
            if not output.exists():
                run.problem("invalid", f"{output.name} does not exist")
                return
            if output.is_file() and output.stat().st_size == 0:
                run.problem("invalid", f"{output.name} is empty")
                return
        run.bytes_after = sum(p.stat().st_size for p in run.outputs if p.is_file())
        if run.mode.tool in PDF_TOOLS:
            self.check_pdf_outputs(run)
        else:
            self.check_media_output(run, run.outputs[0])

    def check_pdf_outputs(self, run):
        tool, name = run.mode.tool, run.mode.name
        source = run.subject.pdf
        limit = self.args.check_limit
        if tool == "pdf_merge" and name == "picture":
            source = {"rank": 0, "problems": 0, "pages": 1, "fields": 0, "annotations": 0,
                      "outlines": 0, "attachments": 0, "encrypted": False}
        password = None
        if tool == "pdf_password" and name == "lock":
            password = LOCK_PASSWORD
        elif tool == "pdf_compress" and run.subject.password:
            password = run.subject.password[0]
        # Split pieces: the first ones checked, the page count of all.
        facts = []
        for index, output in enumerate(run.outputs):
            light = False if tool != "pdf_split" else True if index < 20 else "pages"
            facts.append(pdf_facts(output, limit, password, light))
        first = facts[0]
        # Validity: no worse than the input (any input for split pieces and merges).
        for output, fact in zip(run.outputs, facts):
            if fact["rank"] is None:
                continue
            in_rank = source.get("rank") if source else None
            in_problems = source.get("problems") if source else None
            if in_rank is None:
                in_rank, in_problems = 2, 10 ** 9
            if fact["rank"] > in_rank or (fact["rank"] == in_rank and in_rank > 0
                                          and tool == "pdf_compress"
                                          and fact["problems"] > in_problems):
                # Problems the input itself holds, where qpdf only reads them once it writes
                # the file out, are not the output's.
                if tool != "pdf_merge" or name != "picture":
                    own = own_check_messages(run.subject, run.dir, limit)
                    found = check_messages(output, limit, password)
                    if found and found <= own:
                        continue
                was = short(source.get("check_text") or "clean", 60) if source else "unknown"
                run.problem("invalid", f"{output.name} checks worse: "
                            f"{short(fact['check_text'], 100)} (input: {was})")
                break
        in_pages = source.get("pages") if source else None
        out_pages = [f["pages"] for f in facts]
        # Pages.
        if in_pages is not None:
            if tool == "pdf_split":
                want = {"page-1": min(1, in_pages)}.get(name, in_pages)
                got = sum(p or 0 for p in out_pages)
                if got != want or any(p is None for p in out_pages):
                    run.problem("pages", f"{got} page(s) in {len(facts)} piece(s), {want} wanted")
                if name == "every-2" and any(p not in (1, 2) for p in out_pages):
                    run.problem("pages", f"pieces of {sorted(set(out_pages), key=str)} pages")
            else:
                want = in_pages + (1 if tool == "pdf_merge" else 0)
                if first["pages"] != want:
                    run.problem("pages", f"{first['pages']} page(s), {want} wanted")
        # Larger than the input, on every road (a repaired copy's included).
        if tool == "pdf_compress" and first["bytes"] > run.subject.pdf["bytes"]:
            run.problem("larger", f"{first['bytes']} > {run.subject.pdf['bytes']} bytes")
        # Encryption.
        if tool == "pdf_password" and name == "lock" and not first["needs_password"]:
            run.problem("invalid", "the locked file opens without a password")
        if tool == "pdf_password" and name.startswith("unlock"):
            if name == "unlock-wrong" and source and (not source["encrypted"]
                                                       or source["needs_password"]):
                run.problem("invalid", "unlocked with a wrong password"
                            if source["encrypted"] else "a file never locked was \"unlocked\"")
            if name == "unlock-right" and first["encrypted"]:
                run.problem("invalid", "still encrypted after unlocking")
        if tool == "pdf_compress" and source and source["encrypted"] \
                and first["encrypted"] is False:
            run.problem("lost", "the encryption was dropped")
        # Interactive parts.
        if source and tool in ("pdf_compress", "pdf_merge", "pdf_password"):
            lost = []
            for part in ("fields", "annotations", "outlines", "attachments"):
                a, b = source.get(part), first.get(part)
                if a is not None and b is not None and b < a:
                    lost.append(f"{part} {a}->{b}")
            if lost:
                run.problem("lost", ", ".join(lost))
        # Page 1.
        base = run.subject.render
        if base is not None and not (tool == "pdf_merge" and name == "picture"):
            target = run.outputs[0]
            if tool == "pdf_split":
                target = min(run.outputs, key=lambda p: piece_order(p.name))
            picture = render_page1(target, run.dir, limit, password)
            if picture is None:
                run.problem("render", f"page 1 of {target.name} does not render")
            else:
                distance = render_distance(base, picture)
                run.render_distance = distance
                if distance > self.args.render_threshold:
                    run.problem("render", f"{distance:.1%} of page 1 far from the input's")
        # Later pages of split pieces and of the combined file, each beside the input's page it
        # came from (a layer shown that the input hides differs on every page).
        if base is not None and tool in ("pdf_split", "pdf_merge") and name != "picture" \
                and not any(column == "render" for column, _ in run.problems):
            self.check_later_pages(run, facts, limit)

    def check_later_pages(self, run, facts, limit):
        """Pages 2 and 3 of the input against the pages that hold them: the second and third
        single-page pieces, the second page of the first two-page chunk, pages 2 and 3 of the
        combined file."""
        in_pages = (run.subject.pdf or {}).get("pages") or 0
        pairs = []
        if run.mode.tool == "pdf_merge":
            pairs = [(page, run.outputs[0], page) for page in (2, 3) if page <= in_pages]
        elif run.mode.name in ("all", "pictures"):
            pieces = sorted((p for p in run.outputs if p.suffix.lower() == ".pdf"),
                            key=lambda p: piece_order(p.name))
            pairs = [(page, pieces[page - 1], 1) for page in (2, 3)
                     if page <= in_pages and page <= len(pieces)]
        elif run.mode.name == "every-2" and in_pages >= 2:
            first = min(run.outputs, key=lambda p: piece_order(p.name))
            pairs = [(2, first, 2)]
        for in_page, output, out_page in pairs:
            before = render_page1(run.subject.path, run.dir, limit, page=in_page)
            if before is None:
                continue
            after = render_page1(output, run.dir, limit, page=out_page)
            if after is None:
                run.problem("render", f"page {out_page} of {output.name} does not render")
                return
            distance = render_distance(before, after)
            if distance > self.args.render_threshold:
                run.problem("render", f"{distance:.1%} of page {out_page} of {output.name} far "
                                      f"from the input's page {in_page}")
                return

    def check_media_output(self, run, output):
        expect = run.mode.expect
        limit = self.args.check_limit
        facts = media_facts(output, limit)
        source = run.subject.media or {}
        companion = self.fixture_facts.get(expect.get("companion", ""), {})
        rule = expect.get("length")
        if not facts["readable"]:
            run.problem("invalid", f"{output.name}: ffprobe finds no sound or picture")
            return
        # The input whose sound the output carries; the companion's where the file under
        # trial is a picture.
        sound = companion if rule == "companion" else source
        has_sound = bool(sound.get("audio") and sound["audio"]["count"])
        want_audio = expect.get("audio")
        if want_audio == "if_input":
            want_audio = has_sound or bool(companion.get("audio"))
        for kind, wanted in (("video", expect.get("video")), ("audio", want_audio)):
            stream = facts.get(kind)
            if wanted and (stream is None or not stream["count"]):
                run.problem("invalid", f"no {kind} " +
                            ("stream" if stream is None else "frames or samples"))
            if wanted is False and stream is not None:
                run.problem("invalid", f"an unexpected {kind} stream")
        # Length: measured, not from headers.
        measured = "audio" if expect.get("video") is False else \
            "video" if expect.get("audio") is False else None
        if rule == "same_audio":
            measured = "audio"
        in_length = media_length(source, measured)
        out_length = media_length(facts, "audio" if expect.get("video") is False else None)
        plus = media_length(companion) if companion else None
        low = high = None
        if rule == "companion":
            low = high = plus
        elif in_length is not None:
            low = high = {"same": in_length, "same_audio": in_length,
                          "trim30": min(30.0, in_length), "speed125": in_length / 1.25,
                          "plus_companion": in_length + (plus or 0)}.get(rule)
            if rule == "at_most":
                low, high = 0.05, in_length
            if expect.get("overlap"):
                low -= expect["overlap"]
        if high is not None and out_length is not None:
            tolerance = max(0.5, 0.05 * high)
            if out_length < low - tolerance or out_length > high + tolerance:
                header = source.get("header_length")
                note = ""
                if header and in_length and abs(header - in_length) > 1 and rule != "companion":
                    note = f" (input measured {in_length:.2f} s, its header says {header:.1f} s)"
                wanted = f"{low:.2f}" if low == high else f"{low:.2f}-{high:.2f}"
                run.problem("invalid", f"{out_length:.2f} s long, {wanted} s wanted{note}")
        # Sound.
        out_audio = facts.get("audio")
        if out_audio and out_audio["count"] and has_sound:
            in_peak = sound["audio"]["peak"]
            out_peak = out_audio["peak"] if out_audio["peak"] is not None else -200
            if in_peak is not None and in_peak > -60 and out_peak <= -90:
                run.problem("invalid", "silent, over a sounding input")
        out_video = facts.get("video")
        if out_video and out_audio and out_video["count"] and out_audio["count"]:
            gap = abs(out_video["length"] - out_audio["length"])
            in_gap = 0.0
            if rule != "companion" and source.get("video") and source.get("audio") \
                    and source["video"]["length"] and source["audio"]["length"]:
                in_gap = abs(source["video"]["length"] - source["audio"]["length"])
            if gap > in_gap + 0.5:
                run.problem("invalid", f"video and audio lengths differ by {gap:.2f} s")
        if expect.get("fade_out") and out_audio and out_audio["count"] and has_sound:
            peak = tail_peak(output, limit)
            if peak is not None and peak > -30:
                run.problem("invalid", f"the fade-out ends at {peak:.1f} dB, not silent")
        if expect.get("best_rate") and out_audio and out_audio["count"]:
            rates = [r for r in (source.get("sample_rate"), companion.get("sample_rate")) if r]
            channels = [c for c in (source.get("channels"), companion.get("channels")) if c]
            if rates and (facts["sample_rate"] or 0) < max(rates):
                run.problem("invalid", f"joined at {facts['sample_rate']} Hz, inputs up to "
                            f"{max(rates)} Hz")
            elif channels and (facts["channels"] or 0) < max(channels):
                run.problem("invalid", f"joined with {facts['channels']} channel(s), inputs "
                            f"up to {max(channels)}")

    # -- records ---------------------------------------------------------------------------

    def record(self, run, request):
        line = {"tool": run.mode.tool, "mode": run.mode.name, "file": run.subject.label,
                "outcome": run.outcome, "seconds": round(run.seconds, 2), "message": run.message,
                "reason": run.reason, "bytes_before": os.path.getsize(run.subject.path),
                "bytes_after": run.bytes_after, "problems": run.problems,
                "outputs": [str(p) for p in run.outputs][:20], "render": run.render_distance,
                "request": request}
        with self.lock:
            self.results.write(json.dumps(line) + "\n")
            self.results.flush()
            self.runs.append(run)
        if run.problems and self.args.keep != "none" or self.args.keep == "all":
            return
        shutil.rmtree(run.dir, ignore_errors=True)

    def baseline(self, subject, level):
        """Plain Ghostscript at the setting of `level`: its output bytes, or None."""
        if self.stopping:
            return
        setting = {"low": "/screen", "medium": "/ebook", "high": "/printer"}[level]
        folder = Path(tempfile.mkdtemp(prefix="gs-", dir=self.args.out / "baseline"))
        target = folder / "out.pdf"
        env = dict(os.environ, TMPDIR=str(folder))
        args = ["gs", "-q", "-dSAFER", "-dNOPAUSE", "-dBATCH", "-sDEVICE=pdfwrite",
                "-dCompatibilityLevel=1.4", f"-dPDFSETTINGS={setting}",
                f"-sOutputFile={target}", str(subject.path)]
        code, _, _ = run_capture(args, self.args.limit, env=env)
        size = target.stat().st_size if code == 0 and target.exists() else 0
        shutil.rmtree(folder, ignore_errors=True)
        with self.lock:
            self.gs[(subject.path, level)] = size or None


def piece_order(name):
    numbers = re.findall(r"\d+", name)
    return int(numbers[-1]) if numbers else 0


# ---------------------------------------------------------------------------------------------
# Tables


def summarise(trial, modes, examples):
    lines = []
    tools = []
    for mode in modes:
        if mode.tool not in tools:
            tools.append(mode.tool)
    for tool in tools:
        tool_modes = [m for m in modes if m.tool == tool]
        runs = [r for r in trial.runs if r.mode.tool == tool]
        if not runs:
            continue
        columns = ["files", "done", "fail+why", "fail-why", "hung", "invalid", "pages",
                   "larger", "leftover", "changed", "noisy"]
        if tool in PDF_TOOLS:
            columns += ["lost", "render"]
        if tool in PDF_TOOLS:
            columns += ["readable"]
        if tool not in PDF_TOOLS:
            columns += ["unfollowed"]
        rows = []
        for mode in tool_modes:
            mine = [r for r in runs if r.mode is mode]
            if not mine:
                continue
            counts = {c: 0 for c in columns}
            counts["files"] = len(mine)
            for run in mine:
                counts["done"] += run.outcome == "done"
                counts["fail+why"] += run.outcome == "failed" and bool(run.reason)
                counts["hung"] += run.outcome == "hung"
                for column in {c for c, _ in run.problems}:
                    if column in counts and column not in ("hung",):
                        counts[column] += 1
                if run.outcome != "done" and readable(trial, run):
                    counts["readable"] += 1
            if tool not in PDF_TOOLS or tool == "pdf_password":
                counts["pages"] = "-" if tool not in PDF_TOOLS else counts["pages"]
            if tool != "pdf_compress":
                counts["larger"] = "-"
            rows.append([mode.name] + [counts[c] for c in columns])
        lines.append("")
        lines.append(f"{tool}")
        widths = [max(len(str(row[i])) for row in rows + [["mode"] + columns]) for i in
                  range(len(columns) + 1)]
        header = ["mode"] + columns
        lines.append("  ".join(str(h).ljust(widths[0]) if i == 0 else str(h).rjust(widths[i])
                               for i, h in enumerate(header)))
        for row in rows:
            lines.append("  ".join(str(v).ljust(widths[0]) if i == 0 else str(v).rjust(widths[i])
                                   for i, v in enumerate(row)))
        if tool == "pdf_compress":
            lines += gs_lines(trial, tool_modes)
        lines += problem_lines(trial, runs, examples)
    lines.append("")
    lines.append("Columns:")
    for name, text in COLUMNS:
        lines.append(f"  {name:9} {text}")
    return lines


def readable(trial, run):
    """Whether qpdf or Ghostscript finds pages in the input of a failed PDF run that had to
    work it: not one that needs a password it was not given, nor a wrong unlock. Ghostscript
    reads a file when it counts pages in it and, where plain Ghostscript ran at the level,
    that run wrote them: of a file without page objects it draws a blank page."""
    if run.mode.tool not in PDF_TOOLS or run.mode.kind == "merge_picture" \
            or run.mode.name == "unlock-wrong":
        return False
    facts = run.subject.pdf or {}
    if facts.get("needs_password") and run.mode.kind != "pdf_encrypted":
        return False
    if facts.get("rank") in (0, 1) and facts.get("pages"):
        return True
    if not run.subject.gs_pages:
        return False
    level = run.mode.expect.get("gs")
    return level is None or bool(trial.gs.get((run.subject.path, level)))


def gs_lines(trial, modes):
    lines = ["  bytes on the files both handle (ours done, plain gs exit 0):"]
    for mode in modes:
        level = mode.expect.get("gs")
        pairs = [(r, trial.gs.get((r.subject.path, level))) for r in trial.runs
                 if r.mode is mode and r.outcome == "done"]
        pairs = [(r, g) for r, g in pairs if g]
        if not pairs:
            continue
        setting = {"low": "/screen", "medium": "/ebook", "high": "/printer"}[level]
        source = sum(os.path.getsize(r.subject.path) for r, _ in pairs)
        ours = sum(r.bytes_after for r, _ in pairs)
        plain = sum(g for _, g in pairs)
        smaller = sum(1 for r, g in pairs if r.bytes_after <= g)
        lines.append(f"  {mode.name:7} {len(pairs)} files: input {source / 1e6:.1f} MB, ours "
                     f"{ours / 1e6:.1f} MB, gs {setting} {plain / 1e6:.1f} MB; ours no larger "
                     f"on {smaller}")
    return lines


def problem_lines(trial, runs, examples):
    lines = []
    by_column = {}
    for run in runs:
        if run.outcome != "done" and readable(trial, run):
            facts = run.subject.pdf or {}
            reader = "qpdf " + ("clean" if facts.get("rank") == 0 else "with warnings") \
                if facts.get("rank") in (0, 1) and facts.get("pages") else "gs"
            by_column.setdefault("readable", []).append(
                (run, f"{reader} reads it; {run.reason or run.message}"))
        for column, text in run.problems:
            by_column.setdefault(column, []).append((run, text))
    for column, _ in COLUMNS:
        found = by_column.get(column)
        if not found:
            continue
        lines.append(f"  {column} ({len(found)}):")
        for run, text in found[:examples]:
            lines.append(f"    {run.mode.name} {run.subject.label}: {short(text, 150)}")
        if len(found) > examples:
            lines.append(f"    ... {len(found) - examples} more in results.jsonl")
    # The reasons failed files were given, alike ones counted together.
    reasons = {}
    for run in runs:
        if run.outcome == "failed" and run.reason:
            key = short(re.sub(r"'[^']*'|/\S+", "...", run.reason), 120)
            reasons[key] = reasons.get(key, 0) + 1
    if reasons:
        lines.append(f"  reasons given ({sum(reasons.values())} runs):")
        for text, count in sorted(reasons.items(), key=lambda item: -item[1])[:examples]:
            lines.append(f"    {count:4}x {text}")
        if len(reasons) > examples:
            lines.append(f"    ... {len(reasons) - examples} other reasons")
    return lines


# ---------------------------------------------------------------------------------------------


def interrupt(_signum, _frame):
    raise KeyboardInterrupt


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("folders", nargs="+", type=Path)
    parser.add_argument("--invoke", type=Path, required=True)
    parser.add_argument("-j", "--jobs", type=int, default=max(1, (os.cpu_count() or 2) // 2))
    parser.add_argument("--limit", type=float, default=120, help="seconds a run may take")
    parser.add_argument("--stop-grace", type=float, default=20,
                        help="seconds Stop may take at the limit")
    parser.add_argument("--check-limit", type=float, default=60)
    parser.add_argument("--tools", default="", help="tool ids or tool:mode, comma-separated")
    parser.add_argument("--out", type=Path)
    parser.add_argument("--keep", choices=["problems", "all", "none"], default="problems")
    parser.add_argument("--no-gs", action="store_true", help="skip the plain Ghostscript runs")
    parser.add_argument("--render-threshold", type=float, default=0.05)
    parser.add_argument("--examples", type=int, default=10)
    parser.add_argument("--max-files", type=int, default=0,
                        help="at most this many files of each kind (spread over the list)")
    args = parser.parse_args()
    if args.out is None:
        args.out = Path(tempfile.mkdtemp(prefix="real-files-"))
    args.out = args.out.resolve()
    args.out.mkdir(parents=True, exist_ok=True)
    (args.out / "baseline").mkdir(exist_ok=True)
    args.invoke = args.invoke.resolve()
    log(f"work folder: {args.out}")

    fixture_facts = make_fixtures(args.out / "fixtures", args.check_limit)
    modes = build_modes()
    if args.tools:
        wanted = [w.strip() for w in args.tools.split(",") if w.strip()]
        modes = [m for m in modes if m.tool in wanted or f"{m.tool}:{m.name}" in wanted]
        if not modes:
            sys.exit(f"no tool or mode matches --tools {args.tools}")
    needs = {m.kind for m in modes}

    subjects, others = discover(args.folders)
    pool = concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs)
    if needs & {"audio", "video", "audio_or_video", "visual"}:
        renamed = list(pool.map(lambda s: rename_media(s, args.check_limit), others))
        subjects += [s for s, ok in zip(others, renamed) if ok]
    if args.max_files:
        trimmed = []
        for kind in sorted({k for s in subjects for k in s.kinds}):
            of_kind = [s for s in subjects if kind in s.kinds]
            step = max(1, len(of_kind) // args.max_files)
            trimmed += of_kind[::step][: args.max_files]
        subjects = list({id(s): s for s in trimmed}.values())
    keep = needs | ({"pdf"} if "pdf_encrypted" in needs else set())
    subjects = [s for s in subjects if s.kinds & keep]
    log(f"{len(subjects)} files; inspecting them")
    scratch = args.out / "scratch"
    scratch.mkdir(exist_ok=True)
    list(pool.map(lambda s: inspect(s, needs, scratch, args.check_limit, not args.no_gs),
                  subjects))

    fixtures_dir = args.out / "fixtures"
    trial = Trial(args, fixtures_dir, fixture_facts)
    gs_before = {p.name for p in Path("/tmp").glob("gs_*")}
    tasks = [(m, s) for m in modes for s in subjects if m.kind in s.kinds]
    baseline = [] if args.no_gs else [(s, m.expect["gs"]) for m in modes if "gs" in m.expect
                                      for s in subjects if "pdf" in s.kinds]
    log(f"{len(tasks)} runs and {len(baseline)} plain Ghostscript runs, {args.jobs} at a time, "
        f"{args.limit:g} s each at most")
    started = time.monotonic()
    futures = [pool.submit(trial.safe_execute, m, s) for m, s in tasks]
    futures += [pool.submit(trial.baseline, s, level) for s, level in baseline]
    finished = 0
    interrupted = False
    signal.signal(signal.SIGTERM, interrupt)
    try:
        for future in concurrent.futures.as_completed(futures):
            future.result()
            finished += 1
            if finished % 500 == 0 or finished == len(futures):
                log(f"  {finished}/{len(futures)} after {time.monotonic() - started:.0f} s")
    except KeyboardInterrupt:
        interrupted = True
        log("interrupted: stopping the running jobs")
        for future in futures:
            future.cancel()
        trial.stop_all()
    pool.shutdown(wait=True, cancel_futures=True)
    elapsed = time.monotonic() - started
    gs_after = {p.name for p in Path("/tmp").glob("gs_*")}

    lines = [f"{len(subjects)} files ({sum(1 for s in subjects if s.renamed)} under an added "
             f"extension), {len(tasks)} runs in {elapsed / 60:.1f} min at -j {args.jobs}, "
             f"time limit {args.limit:g} s"]
    encrypted = [s for s in subjects if s.pdf and s.pdf["encrypted"]]
    lines.append(f"encrypted PDFs: {len(encrypted)}, with a password found: "
                 f"{sum(1 for s in encrypted if s.password)}")
    new_gs = sorted(gs_after - gs_before)
    lines.append(f"new gs_* files in /tmp during the trial (any program's): {len(new_gs)}")
    if interrupted:
        lines.append(f"INTERRUPTED after {finished} of {len(futures)} runs: the tables are partial")
    for error in trial.errors:
        lines.append(f"trial error: {error}")
    lines += summarise(trial, modes, args.examples)
    report = "\n".join(lines) + "\n"
    (args.out / "report.txt").write_text(report, encoding="utf-8")
    print(report)
    log(f"report: {args.out / 'report.txt'}; runs: {args.out / 'results.jsonl'}")


if __name__ == "__main__":
    main()
