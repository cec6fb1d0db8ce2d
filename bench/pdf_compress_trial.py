#!/usr/bin/env python3
"""Make PDFs Smaller on a folder of real PDFs, each output checked against its input.

    bench/pdf_compress_trial.py [--build build/dev] [--level low] [--jobs 4] [--gs] CORPUS OUT

Runs one job per PDF found under CORPUS (output_directory mode, into OUT/outputs) through
corvanthel-invoke, each with its own TMPDIR, and writes OUT/results-LEVEL.tsv: per file the
input's and output's page count, `qpdf --check` verdict, form fields, bookmarks, attachments
and encryption, the job's end and skip reason, the bytes, the temporary files left behind and,
with --gs, plain Ghostscript's /screen and /ebook bytes. A summary of the counts is printed.
Run on purpose, never in CI; the corpus is read, never changed.
"""
import argparse
import concurrent.futures
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

JOB_LIMIT_S = 300
GS_LIMIT_S = 120


def run(args, limit=120, env=None):
    """Runs to the end or `limit` seconds; then TERM (a job stops its helpers), then KILL."""
    process = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env)
    try:
        out, err = process.communicate(timeout=limit)
        return process.returncode, out.decode("utf-8", "replace"), err.decode("utf-8", "replace")
    except subprocess.TimeoutExpired:
        process.terminate()
        try:
            process.communicate(timeout=30)
        except subprocess.TimeoutExpired:
            process.kill()
            process.communicate()
        return None, "", "timed out"


def check(path):
    """qpdf --check as (rank, problem lines): 0 clean, 1 warnings, 2 errors, 3 unreadable."""
    code, out, err = run(["qpdf", "--check", path])
    lines = [l for l in (out + err).splitlines() if "WARNING" in l or "error" in l.lower()]
    rank = {0: 0, 3: 1, 2: 2}.get(code, 3)
    return rank, len(lines)


def facts(path):
    code, out, _ = run(["qpdf", "--json", "--json-key=pages", "--json-key=acroform",
                        "--json-key=outlines", "--json-key=attachments", "--json-key=encrypt",
                        path])
    if code not in (0, 3):
        return None
    try:
        data = json.loads(out)
    except ValueError:
        return None

    def count_outlines(items):
        return sum(1 + count_outlines(item.get("kids", [])) for item in items)

    enc = data.get("encrypt", {})
    caps = enc.get("capabilities", {})
    return {
        "pages": len(data.get("pages", [])),
        "fields": len(data.get("acroform", {}).get("fields", [])),
        "outlines": count_outlines(data.get("outlines", [])),
        "attachments": len(data.get("attachments", {})),
        "encrypted": bool(enc.get("encrypted")),
        "restricted": bool(enc.get("encrypted")) and not all(caps.values()),
    }


def grey_page(path, work, tag):
    """Page 1 in grey at 36 dpi by pdftoppm, as (width, height, bytes); None when it fails."""
    base = os.path.join(work, "page-" + tag)
    code, _, _ = run(["pdftoppm", "-f", "1", "-l", "1", "-r", "36", "-gray", "-singlefile", path,
                      base], limit=120)
    try:
        with open(base + ".pgm", "rb") as handle:
            data = handle.read()
        os.remove(base + ".pgm")
    except OSError:
        return None
    header = re.match(rb"P5\s+(\d+)\s+(\d+)\s+255\s", data)
    if code != 0 or not header:
        return None
    width, height = int(header.group(1)), int(header.group(2))
    pixels = data[header.end():header.end() + width * height]
    return (width, height, pixels) if len(pixels) == width * height else None


def page_change(before, after):
    """The share of page 1's 4 x 4 blocks more than 32 grey levels apart on average from every
    block up to a pixel away (the tool's own measure); 1.0 for another size."""
    if before is None or after is None:
        return None
    (w1, h1, a), (w2, h2, b) = before, after
    if abs(w1 - w2) > 2 or abs(h1 - h2) > 2:
        return 1.0
    w, h = min(w1, w2), min(h1, h2)
    # Pixels far apart are few on most pages: the blocks are only looked at past 2% of them.
    far = sum(1 for y in range(h) for x in range(w) if abs(a[y * w1 + x] - b[y * w2 + x]) > 32)
    if far <= 0.02 * w * h:
        return far / max(1, w * h)

    def block(pixels, width, left, top):
        return sum(pixels[min(max(y, 0), h - 1) * width + min(max(x, 0), w - 1)]
                   for y in range(top, top + 4) for x in range(left, left + 4))

    changed = total = 0
    for top in range(0, h - 3, 4):
        for left in range(0, w - 3, 4):
            wanted = block(a, w1, left, top)
            closest = min(abs(wanted - block(b, w2, left + dx, top + dy))
                          for dx in (-1, 0, 1) for dy in (-1, 0, 1))
            total += 1
            changed += closest > 32 * 16
    return changed / max(1, total)


def gs_bytes(path, setting, work):
    target = os.path.join(work, "gs" + setting.replace("/", "-") + ".pdf")
    code, _, _ = run(["gs", "-sDEVICE=pdfwrite", "-dPDFSETTINGS=" + setting, "-dNOPAUSE",
                      "-dBATCH", "-dQUIET", "-sOutputFile=" + target, path], limit=GS_LIMIT_S)
    size = os.path.getsize(target) if code == 0 and os.path.isfile(target) else -1
    if os.path.exists(target):
        os.remove(target)
    return size


def trial(path, corpus, args, out_root):
    rel = os.path.relpath(path, corpus)
    out_dir = os.path.join(out_root, "outputs", args.level, os.path.dirname(rel))
    os.makedirs(out_dir, exist_ok=True)
    work = tempfile.mkdtemp(prefix="trial-", dir=os.path.join(out_root, "tmp"))
    env = dict(os.environ, TMPDIR=work, CORVANTHEL_ACTIVITY_DIR=os.path.join(work, "activity"))
    os.makedirs(env["CORVANTHEL_ACTIVITY_DIR"])
    before = facts(path)
    in_check = check(path)
    request = {"request": {"tool_id": "pdf_compress", "inputs": [path], "urls": [],
                           "dry_run": False, "preset": args.level, "output_dir": out_dir,
                           "options": {"destination_mode": "output_directory",
                                       "conflict_mode": "overwrite"}}}
    started = time.monotonic()
    code, out, err = run([os.path.join(args.build, "bin", "corvanthel-invoke"), "--wait-job",
                          "start_job", json.dumps(request)], limit=JOB_LIMIT_S, env=env)
    seconds = time.monotonic() - started
    state, ok, reason, message, bytes_after = "timeout" if code is None else "?", False, "", "", -1
    result = {}
    try:
        snapshot = json.loads(out.strip().splitlines()[-1])
        state = snapshot.get("state", "?")
        result = snapshot.get("result") or {}
        ok = bool(result.get("ok"))
        message = result.get("message", "")
        reasons = result.get("skipped_file_reasons") or []
        reason = reasons[0] if reasons else ""
        if ok and result.get("file_bytes_after"):
            bytes_after = result["file_bytes_after"][0]
    except (ValueError, IndexError):
        pass
    output = os.path.join(out_dir, os.path.basename(path))
    after = facts(output) if ok and os.path.isfile(output) else None
    out_check = check(output) if ok and os.path.isfile(output) else None
    change = None
    if ok and os.path.isfile(output):
        change = page_change(grey_page(path, work, "in"), grey_page(output, work, "out"))
    notes = (result.get("file_notes") or [""])[0] if ok else ""
    shutil.rmtree(env["CORVANTHEL_ACTIVITY_DIR"], ignore_errors=True)
    leftovers = len(os.listdir(work))
    row = {
        "file": rel, "bytes_before": os.path.getsize(path), "state": state, "ok": ok,
        "seconds": round(seconds, 2), "bytes_after": bytes_after, "reason": reason,
        "message": message, "in_check": in_check, "out_check": out_check, "in": before,
        "out": after, "leftovers": leftovers, "page_change": change, "note": notes,
    }
    if args.gs:
        row["gs_screen"] = gs_bytes(path, "/screen", work)
        row["gs_ebook"] = gs_bytes(path, "/ebook", work)
    shutil.rmtree(work, ignore_errors=True)
    return row


def worse(row):
    return row["out_check"] is not None and tuple(row["out_check"]) > tuple(row["in_check"])


def summary(rows):
    done = [r for r in rows if r["ok"]]
    lost = [r for r in done if r["in"] and r["out"] and r["in"]["pages"] != r["out"]["pages"]]
    flattened = [r for r in done if r["in"] and r["out"] and r["in"]["fields"] > r["out"]["fields"]]
    outlines = [r for r in done if r["in"] and r["out"] and r["in"]["outlines"] > r["out"]["outlines"]]
    attach = [r for r in done
              if r["in"] and r["out"] and r["in"]["attachments"] > r["out"]["attachments"]]
    unlocked = [r for r in done if r["in"] and r["in"]["restricted"] and r["out"]
                and not r["out"]["encrypted"]]
    empty = [r for r in done if not r["out"] or r["out"]["pages"] == 0]
    failed = [r for r in rows if not r["ok"]]
    silent = [r for r in failed if not r["reason"]]
    readable = [r for r in failed if r["in"] is not None or r["in_check"][0] <= 1]
    leftovers = [r for r in rows if r["leftovers"]]
    looks = [r for r in done if (r.get("page_change") or 0) > 0.02]
    notes = {}
    for r in done:
        if r.get("note"):
            notes[r["note"]] = notes.get(r["note"], 0) + 1
    print(f"files {len(rows)}, done {len(done)}, failed {len(failed)} "
          f"(without a reason {len(silent)}; qpdf reads {len(readable)}), "
          f"timed out {sum(r['state'] == 'timeout' for r in rows)}")
    print(f"pages lost {len(lost)}, check worse {sum(worse(r) for r in done)}, "
          f"forms flattened {len(flattened)}, bookmarks lost {len(outlines)}, "
          f"attachments lost {len(attach)}, restrictions dropped {len(unlocked)}, "
          f"empty outputs done {len(empty)}, runs with leftovers {len(leftovers)}, "
          f"page 1 far from its input's {len(looks)}")
    for note, count in sorted(notes.items()):
        print(f"  {count} x {note}")
    if "gs_screen" in rows[0]:
        both = [r for r in done if r["gs_screen"] >= 0]
        print(f"on {len(both)} files both work: in {sum(r['bytes_before'] for r in both)}, "
              f"ours {sum(r['bytes_after'] for r in both)}, "
              f"gs /screen {sum(r['gs_screen'] for r in both)}, "
              f"gs /ebook {sum(r['gs_ebook'] for r in both if r['gs_ebook'] >= 0)}")
        print(f"gs works, we fail: {sum(1 for r in failed if r['gs_screen'] >= 0)}")
    print(f"ours on all done: in {sum(r['bytes_before'] for r in done)}, "
          f"out {sum(r['bytes_after'] for r in done)}, "
          f"job seconds {round(sum(r['seconds'] for r in rows), 1)}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default="build/dev")
    parser.add_argument("--level", default="low")
    parser.add_argument("--jobs", type=int, default=4)
    parser.add_argument("--gs", action="store_true")
    parser.add_argument("--summary", action="store_true", help="only summarise OUT's results")
    parser.add_argument("--resume", action="store_true", help="keep OUT's results, run the rest")
    parser.add_argument("corpus")
    parser.add_argument("out")
    args = parser.parse_args()
    results = os.path.join(args.out, f"results-{args.level}.tsv")
    if args.summary:
        with open(results) as handle:
            summary([json.loads(line.split("\t", 1)[1]) for line in handle])
        return
    args.build = os.path.abspath(args.build)
    corpus = os.path.abspath(args.corpus)
    os.makedirs(os.path.join(args.out, "tmp"), exist_ok=True)
    paths = sorted(os.path.join(d, f) for d, _, fs in os.walk(corpus) for f in fs
                   if f.lower().endswith(".pdf"))
    rows = []
    if args.resume and os.path.exists(results):
        with open(results) as handle:
            rows = [json.loads(line.split("\t", 1)[1]) for line in handle]
        done = {row["file"] for row in rows}
        paths = [p for p in paths if os.path.relpath(p, corpus) not in done]
    with open(results, "a" if args.resume else "w") as handle, \
            concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        for row in pool.map(lambda p: trial(p, corpus, args, args.out), paths):
            rows.append(row)
            handle.write(row["file"] + "\t" + json.dumps(row) + "\n")
            handle.flush()
    summary(rows)


if __name__ == "__main__":
    sys.exit(main())
