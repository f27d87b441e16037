/*
 * Turns the run field into a mode, a readme switch and a text, and composes it from the same
 * parts. The switches are tested first, since they decide whether the text counts.
 */
#include "format/run_field_format.h"

// Positions 3..58 up to a NUL, without trailing blanks.
static u32 RunTextLength(const char* field) {
    const char* text = field + RunTextOffset;
    u32 length = 0;
    while (length < RunTextSize && text[length]) ++length;
    while (length > 0 && text[length - 1] == ' ') --length;
    return length;
}

RunSettings ReadRunField(const char* field) {
    // Text points into the caller's field, which must outlive the result.
    RunSettings run = {RunMode::DefaultFolder, false, field + RunTextOffset, 0};
    if (field[0] == '@' && field[1] == '@') {
        run.Mode = RunMode::Setup;
        run.TextLength = RunTextLength(field);
        return run;
    }
    // The readme switch is read whatever position 1 holds.
    run.Readme = field[1] == '$';
    if (field[0] == '%') {
        run.TextLength = RunTextLength(field);
        run.Mode = run.TextLength ? RunMode::Folder : RunMode::ProgramFolder;
    }
    return run;
}

bool ComposeRunField(RunMode mode, bool readme, const char* text, u32 length, char* field) {
    bool hasText = mode == RunMode::Folder || mode == RunMode::Setup;
    if (!hasText) length = 0;
    if (length > RunTextSize || (hasText && length == 0)) return false;
    // Blanks go in first, so that RunTextLength can trim what the text leaves over: "ab" is
    // followed by 54 of them and reads back with length 2.
    for (u32 i = 0; i < RunFieldSize; ++i) field[i] = ' ';
    // Setup fills both switch positions, so readme is ignored.
    if (mode == RunMode::Setup) {
        field[0] = field[1] = '@';
    } else {
        if (mode != RunMode::DefaultFolder) field[0] = '%';
        if (readme) field[1] = '$';
    }
    for (u32 i = 0; i < length; ++i) field[RunTextOffset + i] = text[i];
    return true;
}
