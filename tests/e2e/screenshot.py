#!/usr/bin/env python3
"""Takes the picture of the main dialog shown in the README (docs/dialog.png).

Packs examples/sample, runs the program under Wine on Xvfb, and once the
dialog is up grabs the display with ImageMagick's import, cropped to the
dialog's frame. Then cancels the program.

    python3 tests/e2e/screenshot.py [OUTPUT.png]
"""
import re
import subprocess
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import winerun  # noqa: E402

SAMPLE = winerun.REPO / "examples" / "sample"
OUTPUT = winerun.REPO / "docs" / "dialog.png"
MARGIN = 8  # pixels of the black screen kept around the frame


def main(output):
    with winerun.Session("screenshot") as wine:
        program = winerun.build_program(wine.work / "Sample.exe", SAMPLE, dest=r"C:\Sample", readme=True)
        ready, done = wine.work / "ready", wine.work / "done"
        process, transcript_path = wine.drive_async(rf"""
            start {wine.winpath(program)}
            dialog
            sleep 700
            signal {wine.winpath(ready)}
            await {wine.winpath(done)}
            press 101
            exit
        """)
        try:
            deadline = time.monotonic() + 60
            while not ready.exists():
                if process.poll() is not None or time.monotonic() > deadline:
                    raise winerun.WineError("the dialog did not come up:\n" + transcript_path.read_text())
                time.sleep(0.05)
            line = next(l for l in transcript_path.read_text().splitlines() if l.startswith("dialog "))
            x, y, w, h = map(int, re.search(r"at (-?\d+),(-?\d+) size (\d+)x(\d+)", line).groups())
            geometry = f"{w + 2 * MARGIN}x{h + 2 * MARGIN}+{x - MARGIN}+{y - MARGIN}"
            output.parent.mkdir(parents=True, exist_ok=True)
            subprocess.run(["/usr/bin/import", "-display", wine.display.name, "-window", "root",
                            "-crop", geometry, "+repage", "-strip", str(output)], check=True, timeout=60)
        finally:
            done.write_text("")
            process.wait(60)
        print(transcript_path.read_text(), end="")
        print(f"wrote {output} ({geometry})")
    return 0


if __name__ == "__main__":
    sys.exit(main(Path(sys.argv[1]).resolve() if len(sys.argv) > 1 else OUTPUT))
