#!/usr/bin/env python3
"""./run demo: packs examples/sample into a self-extracting program with
sfxbuild, runs it under Wine on a virtual display, reads the About box,
presses Start, and prints the driver's transcript and the extracted tree.

Exit status 0 only when the program reported success and every extracted
file equals its original.
"""
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import winerun  # noqa: E402

SAMPLE = winerun.REPO / "examples" / "sample"
INFO = "Sample archive of the Vemix SelfExtract demo:\r\na few files in folders and a Readme.Txt."
BANNER = "Vemix SelfExtract demo: press Start to unpack the sample."


def show_tree(files, indent="  "):
    width = max(len(name) for name in files)
    for name, data in files.items():
        print(f"{indent}{name.ljust(width)}  {len(data):>7} bytes")


def main():
    if not winerun.SFXBUILD.exists():
        print(f"demo: {winerun.SFXBUILD} is missing; the demo needs the builder (run ./run build)")
        return 1
    sample = winerun.files_under(SAMPLE)
    with winerun.Session("demo") as wine:
        program = winerun.build_program(wine.work / "Sample.exe", SAMPLE, dest=r"D:\Sample", readme=True,
                                        info=INFO, banner=BANNER)
        size = program.stat().st_size
        print(f"== packed {SAMPLE.relative_to(winerun.REPO)} ({len(sample)} files, "
              f"{sum(map(len, sample.values()))} bytes) with sfxbuild")
        print(f"   into {program.relative_to(winerun.REPO)}: {size} bytes "
              f"(stub {winerun.STUB_IMAGE_SIZE} + archive {size - winerun.STUB_IMAGE_SIZE})")
        print(f"== running it under Wine on display {wine.display.name}; drive D: is "
              f"{wine.work.relative_to(winerun.REPO)}")
        print("-- transcript of the automation driver " + "-" * 30)
        print("   (dialog: the main window; control: one of its controls; press: a button pressed;")
        print("    msgbox: a message box read and closed; window: what the shell opened afterwards)")
        transcript = wine.drive(rf"""
            start {wine.winpath(program)}
            dialog
            msgbox
            controls
            press 102
            msgbox
            exit
            window Sample
            window Readme.Txt
        """)
        print("-" * 70)
        extracted = winerun.files_under(wine.work / "Sample")
        print(r"== extracted into D:\Sample:")
        show_tree(extracted)
        winerun.expect(transcript, f'msgbox "Vemix Self Extract..." "{winerun.RESULT_OK}" *\nexit 0')
        if extracted != sample:
            differing = sorted(set(extracted) ^ set(sample) | {n for n in sample if extracted.get(n) != sample[n]})
            print(f"== FAILED: differs from the sample: {', '.join(differing)}")
            return 1
        print(f"== all {len(sample)} files are identical to the originals")
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except (winerun.WineError, winerun.Mismatch) as error:
        print(f"== FAILED: {error}")
        sys.exit(1)
