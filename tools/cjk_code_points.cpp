// Writes to the file named by its argument, one per line as "U+XXXX", the
// code points the editor's CJK font
// parts carry: the kana, punctuation and the common kanji of the toolkit's
// Japanese glyph table, the Hangul letters and syllables of its Korean table,
// from U+3000 up (the text faces cover the rest). The build subsets the CJK
// faces to these code points.
#include <imgui.h>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: cjk_code_points OUTPUT\n");
        return 2;
    }
    std::FILE* out = std::fopen(argv[1], "w");
    if (out == nullptr) {
        std::perror(argv[1]);
        return 1;
    }
    ImGui::CreateContext();
    ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
    ImFontGlyphRangesBuilder builder;
    builder.AddRanges(atlas.GetGlyphRangesJapanese());
    builder.AddRanges(atlas.GetGlyphRangesKorean());
    ImVector<ImWchar> ranges;
    builder.BuildRanges(&ranges);
    for (int k = 0; k + 1 < ranges.Size && ranges[k] != 0; k += 2) {
        for (unsigned c = ranges[k]; c <= ranges[k + 1]; ++c) {
            if (c >= 0x3000 && c != 0xFFFD) {
                std::fprintf(out, "U+%04X\n", c);
            }
        }
    }
    ImGui::DestroyContext();
    return std::fclose(out) == 0 ? 0 : 1;
}
