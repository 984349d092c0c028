// Font subsets of the embedded substitute font: the file structure a
// TrueType reader checks (sorted, aligned, checksummed tables), glyph ids
// and advances kept, outlines kept exactly for the glyphs asked for and
// their components, and FreeType as an independent reader of the result.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "font/font.h"
#include "sfnt_builder.h"

#ifdef ZYK_HAVE_FREETYPE
#include <ft2build.h>
#include FT_FREETYPE_H
#endif

using namespace zyk;

namespace {

// Big-endian 32-bit read from a string; each char goes through unsigned char so bytes of 0x80 and
// above do not sign-extend into the upper bits.
std::uint32_t rd32(const std::string &s, std::size_t at) {
  std::uint32_t v = 0;
  for (std::size_t k = 0; k < 4; k++) v = v << 8 | static_cast<unsigned char>(s[at + k]);
  return v;
}
// Big-endian 16-bit read, with the same unsigned conversion.
std::uint16_t rd16(const std::string &s, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(s[at]) << 8 | static_cast<unsigned char>(s[at + 1]));
}
// TrueType table checksum: big-endian 32-bit words added with unsigned wraparound, the last
// partial word zero-padded; for n = 6 the second word takes two bytes, then two zeros.
std::uint32_t sum32(const std::string &s, std::size_t at, std::size_t n) {
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i < n; i += 4) {
    std::uint32_t w = 0;
    for (std::size_t k = 0; k < 4; k++) w = w << 8 | (i + k < n ? static_cast<unsigned char>(s[at + i + k]) : 0u);
    sum += w;
  }
  return sum;
}

// Subsets the embedded font to the given glyph ids; a failed subset is recorded as a test failure
// but still returns the untouched TtfSubset.
TtfSubset subset_of(const std::vector<int> &used) {
  auto f = font_liberation_sans();
  TtfSubset s;
  EXPECT_TRUE(ttf_subset(f.data(), f.size(), used, &s));
  return s;
}

// The string's bytes as unsigned char, the form the font functions take.
const unsigned char *bytes(const std::string &s) { return reinterpret_cast<const unsigned char *>(s.data()); }

// The outline bytes of glyph g as loca gives them (short or long offsets).
std::string outline(const unsigned char *font, std::uint64_t len, int g) {
  // Returns "<no table>" unless find_table reports 1 for each of head, loca and glyf.
  std::uint32_t ho = 0, hl = 0, lo = 0, ll = 0, go = 0, gl = 0;
  if (find_table(font, len, "head", &ho, &hl) != 1 || find_table(font, len, "loca", &lo, &ll) != 1 ||
      find_table(font, len, "glyf", &go, &gl) != 1)
    return "<no table>";
  std::string f(reinterpret_cast<const char *>(font), len);
  // head's indexToLocFormat at offset 50 is non-zero for 32-bit loca offsets; 16-bit offsets are
  // stored halved, hence the doubling. Glyph g spans loca[g] to loca[g + 1], so an empty glyph
  // gives an empty string.
  bool long_loca = rd16(f, ho + 50) != 0;
  const auto ug = static_cast<std::uint32_t>(g);
  std::uint32_t a = long_loca ? rd32(f, lo + 4 * ug) : 2u * rd16(f, lo + 2 * ug);
  std::uint32_t b = long_loca ? rd32(f, lo + 4 * ug + 4) : 2u * rd16(f, lo + 2 * ug + 2);
  return f.substr(go + a, b - a);
}

}  // namespace

// Subsets to glyphs 36, 37 and 169, then reads the subset's own table directory and recomputes
// every checksum.
TEST(FontSubset, FileStructureAndChecksums) {
  TtfSubset s = subset_of({36, 37, 169});
  const std::string &f = s.program;
  ASSERT_GE(f.size(), 12u);
  EXPECT_EQ(rd32(f, 0), 0x00010000u);
  // searchRange is 16 times the largest power of two not above numTables, and rangeShift is the
  // rest; with 10 tables pow2 is 8, giving 128 and 160 - 128 = 32.
  const unsigned n = rd16(f, 4);
  unsigned pow2 = 1;
  while (pow2 * 2 <= n) pow2 *= 2;
  EXPECT_EQ(rd16(f, 6), pow2 * 16);
  EXPECT_EQ(rd16(f, 10), n * 16 - pow2 * 16);
  std::set<std::string> tags;
  std::string prev;
  for (unsigned i = 0; i < n; i++) {
    std::size_t rec = 12 + 16 * i;
    std::string tag = f.substr(rec, 4);
    std::uint32_t off = rd32(f, rec + 8), len = rd32(f, rec + 12);
    // Strict byte order: prev starts empty so the first tag passes, and a repeated tag fails.
    EXPECT_GT(tag, prev) << "tags sorted";
    prev = tag;
    tags.insert(tag);
    EXPECT_EQ(off % 4, 0u) << tag;
    ASSERT_LE(static_cast<std::uint64_t>(off) + len, f.size()) << tag;
    std::uint32_t want = sum32(f, off, len);
    // head's checksum is taken with checkSumAdjustment as zero, so its stored value at offset 8 is
    // subtracted back out of the plain sum.
    if (tag == "head") want -= rd32(f, off + 8);  // checkSumAdjustment counts as 0
    EXPECT_EQ(rd32(f, rec + 4), want) << tag;
  }
  // checkSumAdjustment must be set so the whole file sums to this constant; an adjustment not
  // recomputed after the tables were written fails here.
  EXPECT_EQ(sum32(f, 0, f.size()), 0xB1B0AFBAu) << "whole-file checksum";
  // The tables a TrueType reader needs must be present, and each table in the second list must be
  // gone.
  for (const char *t : {"OS/2", "cmap", "glyf", "head", "hhea", "hmtx", "loca", "maxp", "name", "post"})
    EXPECT_TRUE(tags.count(t)) << t;
  for (const char *t : {"GPOS", "GSUB", "GDEF", "kern", "FFTM", "cvt ", "fpgm", "prep"})
    EXPECT_FALSE(tags.count(t)) << t;
  // Size bound for a three-glyph subset.
  EXPECT_LT(f.size(), 30000u) << "three glyphs";
}

// Every glyph keeps its id; the glyphs asked for, .notdef and the
// components of composites keep an outline and their advance exactly, with
// no hinting instructions left; the rest are empty with advance 0. (That the
// points are exactly the original's is FreeType's test below.)
TEST(FontSubset, KeepsIdsAdvancesAndTheOutlinesAskedFor) {
  auto orig = font_liberation_sans();
  struct Case {
    const char *what;
    std::vector<int> used;
  } cases[] = {
      {"nothing", {}},
      {"letters A B and space", {3, 36, 37}},
      {"e acute (a composite) alone", {169}},
      {"ids beyond the font are ignored", {36, 681, 65535, -1}},
      {"every glyph", {}},
  };
  // Fills the last case with every id below 681, the glyph count the test expects.
  for (int g = 0; g < 681; g++) cases[4].used.push_back(g);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    TtfSubset s = subset_of(c.used);
    const auto *p = bytes(s.program);
    const std::uint64_t len = s.program.size();
    TtfInfo info{};
    // The subset still reports all 681 glyphs and 2048 units per em, so glyph ids need no
    // remapping.
    ASSERT_EQ(ttf_info(p, len, &info), 1);
    EXPECT_EQ(info.num_glyphs, 681);
    EXPECT_EQ(info.upm, 2048);
    std::set<int> kept(s.glyphs.begin(), s.glyphs.end());
    EXPECT_TRUE(kept.count(0)) << ".notdef";
    // Requested ids within range must be kept; -1, 681 and 65535 need only not break the subset.
    for (int g : c.used) {
      if (g >= 0 && g < 681) {
        EXPECT_TRUE(kept.count(g)) << g;
      }
    }
    for (int g = 0; g < 681; g++) {
      // A kept glyph keeps the original advance, and a dropped one reads 0.
      ASSERT_EQ(ttf_advance(p, len, static_cast<std::uint32_t>(g)),
                kept.count(g) ? ttf_advance(orig.data(), orig.size(), static_cast<std::uint32_t>(g)) : 0)
          << g;
      std::string want = kept.count(g) ? outline(orig.data(), orig.size(), g) : "";
      std::string got = outline(p, len, g);
      ASSERT_EQ(got.empty(), want.empty()) << "glyph " << g;
      // A kept outline may be at most three bytes longer than the original, to allow padding, and
      // may be shorter once instructions are removed.
      ASSERT_LE(got.size(), want.size() + 3) << "glyph " << g;
      if (got.empty()) continue;
      // Bytes 0 to 9 of a glyph are numberOfContours and the four bounding-box values, copied
      // unchanged.
      ASSERT_EQ(got.substr(0, 10), want.substr(0, 10)) << "glyph " << g << ": contour count and bounding box";
      const auto contours = static_cast<std::int16_t>(rd16(got, 0));
      if (contours >= 0) {
        // In a simple glyph, instructionLength follows the endPtsOfContours array at 10 +
        // 2·contours and must be 0.
        ASSERT_EQ(rd16(got, 10 + 2 * static_cast<std::size_t>(contours)), 0) << "glyph " << g << ": instructions";
      } else {
        // Each composite record is flags and a glyph index (4 bytes), then arguments of 4 bytes
        // with flag 1 or 2 without it, then a scale of 2 (flag 8), 4 (0x40) or 8 (0x80) bytes;
        // flag 0x20 leads to the next record. Flags 0x0021 give 4 + 4 + 0 = 8 bytes and continue.
        std::size_t at = 10;
        std::uint16_t flags = 0;
        do {
          flags = rd16(got, at);
          at += std::size_t{4} + ((flags & 1) ? 4u : 2u) + ((flags & 8) ? 2u : (flags & 0x40) ? 4u : (flags & 0x80) ? 8u : 0u);
        } while (flags & 0x20);
        // Flag 0x100 on the last record would mean instructions follow the components.
        EXPECT_EQ(flags & 0x100, 0) << "glyph " << g << ": composite instructions";
        // Only up to three padding bytes may follow the last record.
        EXPECT_LE(got.size(), at + 3) << "glyph " << g;
      }
    }
    std::uint32_t mo = 0, ml = 0;
    ASSERT_EQ(find_table(p, len, "maxp", &mo, &ml), 1);
    // maxp fields at offsets 26 and 20 must be zeroed along with the instructions.
    EXPECT_EQ(rd16(s.program, mo + 26), 0) << "maxSizeOfInstructions";
    EXPECT_EQ(rd16(s.program, mo + 20), 0) << "maxFunctionDefs";
    // Without a character list, the cmap still maps 'A' (0x41) to glyph 36.
    EXPECT_EQ(ttf_unicode_to_gid(p, len, 0x41), 36) << "cmap kept";
    // Asking only for the composite must pull in its components, so more than .notdef and 169 are
    // kept.
    if (c.used == std::vector<int>{169}) {
      EXPECT_GT(kept.size(), 2u) << "components of the composite";
    }
  }
}

#ifdef ZYK_HAVE_FREETYPE
// FreeType reads the subset as a font: every kept glyph has the outline of
// the original, point for point (a missing component would lose its
// points; a wrongly cut instruction block would shift them), every other
// glyph is empty.
TEST(FontSubset, FreeTypeLoadsTheSameOutlines) {
  // Loads the original and the subset as separate faces and compares every glyph in unscaled font
  // units.
  FT_Library lib;
  ASSERT_EQ(FT_Init_FreeType(&lib), 0);
  auto orig = font_liberation_sans();
  TtfSubset s = subset_of({36, 72, 124, 169, 170, 171, 172, 3});  // 124: a composite with instructions
  FT_Face a, b;
  ASSERT_EQ(FT_New_Memory_Face(lib, orig.data(), static_cast<FT_Long>(orig.size()), 0, &a), 0);
  ASSERT_EQ(FT_New_Memory_Face(lib, bytes(s.program), static_cast<FT_Long>(s.program.size()), 0, &b), 0);
  EXPECT_EQ(b->num_glyphs, a->num_glyphs);
  std::set<int> kept(s.glyphs.begin(), s.glyphs.end());
  for (int g = 0; g < a->num_glyphs; g++) {
    ASSERT_EQ(FT_Load_Glyph(a, static_cast<FT_UInt>(g), FT_LOAD_NO_SCALE), 0);
    const FT_Outline oa = a->glyph->outline;
    // The original's outline is copied out before the subset's glyph is loaded.
    std::vector<FT_Vector> points(oa.points, oa.points + oa.n_points);
    std::string point_tags(oa.tags, oa.tags + oa.n_points);
    std::vector<short> ends(oa.contours, oa.contours + oa.n_contours);
    const long adv = a->glyph->advance.x;
    ASSERT_EQ(FT_Load_Glyph(b, static_cast<FT_UInt>(g), FT_LOAD_NO_SCALE), 0) << g;
    // Advances must match for kept glyphs and be 0 for the rest.
    EXPECT_EQ(b->glyph->advance.x, kept.count(g) ? adv : 0) << g;
    if (kept.count(g)) {
      const FT_Outline ob = b->glyph->outline;
      ASSERT_EQ(ob.n_points, oa.n_points) << g;
      ASSERT_EQ(ob.n_contours, oa.n_contours) << g;
      for (int k = 0; k < ob.n_points; k++) {
        EXPECT_EQ(ob.points[k].x, points[static_cast<std::size_t>(k)].x) << g << " point " << k;
        EXPECT_EQ(ob.points[k].y, points[static_cast<std::size_t>(k)].y) << g << " point " << k;
        EXPECT_EQ(ob.tags[k], point_tags[static_cast<std::size_t>(k)]) << g << " point " << k;
      }
      for (int k = 0; k < ob.n_contours; k++) EXPECT_EQ(ob.contours[k], ends[static_cast<std::size_t>(k)]) << g;
    } else {
      EXPECT_EQ(b->glyph->outline.n_points, 0) << g;
    }
  }
  // Loading for a pixel size (hinting asked for, none in the font) works.
  ASSERT_EQ(FT_Set_Pixel_Sizes(b, 0, 16), 0);
  for (int g : s.glyphs) EXPECT_EQ(FT_Load_Glyph(b, static_cast<FT_UInt>(g), FT_LOAD_DEFAULT), 0) << g;
  FT_Done_Face(a);
  FT_Done_Face(b);
  FT_Done_FreeType(lib);
}
#endif

// With the characters given, the cmap maps exactly those whose glyph is
// kept, through segments the reader resolves.
TEST(FontSubset, CmapOfTheCharactersGiven) {
  auto orig = font_liberation_sans();
  // The character-to-glyph pairs given to the subsetter: 0x43 maps to 38, which is not kept, 0x44
  // to .notdef, and 0x45 to an id past the 681 glyphs.
  const std::vector<std::pair<std::uint32_t, int>> chars = {
      {0x42, 37}, {0x41, 36}, {0xE9, 169}, {0x20, 3}, {0xA0, 3}, {0x43, 38}, {0x44, 0}, {0x45, 9999}};
  TtfSubset s;
  // Only glyphs 3, 36, 37 and 169 are kept, so a pair is mapped only when its glyph is among them.
  ASSERT_TRUE(ttf_subset(orig.data(), orig.size(), {3, 36, 37, 169}, &s, &chars));
  const auto *p = bytes(s.program);
  struct Case {
    std::uint32_t cp;
    int gid;
  } cases[] = {{0x41, 36}, {0x42, 37}, {0xE9, 169}, {0x20, 3}, {0xA0, 3},
               {0x43, -1} /* glyph not kept */, {0x44, -1}, {0x45, -1}, {0x61, -1}, {0xFFFF, 0}};
  // -1 means no mapping, and 0x61 was never given; 0xFFFF resolves to glyph 0 rather than -1, so a
  // segment ending at 0xFFFF is present.
  for (const Case &c : cases) EXPECT_EQ(ttf_unicode_to_gid(p, s.program.size(), c.cp), c.gid) << std::hex << c.cp;
#ifdef ZYK_HAVE_FREETYPE
  FT_Library lib;
  ASSERT_EQ(FT_Init_FreeType(&lib), 0);
  FT_Face f;
  ASSERT_EQ(FT_New_Memory_Face(lib, p, static_cast<FT_Long>(s.program.size()), 0, &f), 0);
  // FreeType must agree, giving 0 for the unmapped 0x43.
  EXPECT_EQ(FT_Get_Char_Index(f, 0x41), 36u);
  EXPECT_EQ(FT_Get_Char_Index(f, 0xE9), 169u);
  EXPECT_EQ(FT_Get_Char_Index(f, 0x43), 0u);
  FT_Done_Face(f);
  FT_Done_FreeType(lib);
#endif
}

// Builds fonts from the original's own tables with one table missing or damaged; each must be
// refused, and the undamaged set accepted.
TEST(FontSubset, RefusesFontsItCannotSubset) {
  using sfnt::Table;
  auto orig = font_liberation_sans();
  std::string f(reinterpret_cast<const char *>(orig.data()), orig.size());
  // Copy of one table of the original, found by tag.
  auto table = [&](const char *tag) {
    std::uint32_t off = 0, len = 0;
    EXPECT_EQ(find_table(orig.data(), orig.size(), tag, &off, &len), 1);
    return f.substr(off, len);
  };
  std::string bad_loca = table("loca");
  bad_loca[2] = '\x7F';  // glyph 1 starts far beyond glyf's end
  std::string falling = table("loca");
  falling[4] = falling[5] = 0;  // glyph 2 starts before glyph 1
  struct Case {
    const char *what;
    std::vector<Table> tables;
  } cases[] = {
      {"no glyf", {{"head", table("head")}, {"hhea", table("hhea")}, {"hmtx", table("hmtx")}, {"loca", table("loca")},
                   {"maxp", table("maxp")}}},
      {"loca beyond glyf",
       {{"glyf", table("glyf")}, {"head", table("head")}, {"hhea", table("hhea")}, {"hmtx", table("hmtx")},
        {"loca", bad_loca}, {"maxp", table("maxp")}}},
      {"loca falling",
       {{"glyf", table("glyf")}, {"head", table("head")}, {"hhea", table("hhea")}, {"hmtx", table("hmtx")},
        {"loca", falling}, {"maxp", table("maxp")}}},
      {"loca too short",
       {{"glyf", table("glyf")}, {"head", table("head")}, {"hhea", table("hhea")}, {"hmtx", table("hmtx")},
        {"loca", table("loca").substr(0, 100)}, {"maxp", table("maxp")}}},
      {"hmtx short of one metric per glyph",
       {{"glyf", table("glyf")}, {"head", table("head")}, {"hhea", table("hhea")},
        {"hmtx", table("hmtx").substr(0, 2720)}, {"loca", table("loca")}, {"maxp", table("maxp")}}},
      {"head cut short",
       {{"glyf", table("glyf")}, {"head", table("head").substr(0, 40)}, {"hhea", table("hhea")},
        {"hmtx", table("hmtx")}, {"loca", table("loca")}, {"maxp", table("maxp")}}},
  };
  // The hmtx case keeps 2720 bytes, 680 four-byte metrics for 681 glyphs; the head case keeps 40
  // bytes, ending before indexToLocFormat at offset 50.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // sfnt::build assembles a font file from the tag and data pairs.
    auto font = sfnt::build(c.tables);
    TtfSubset s;
    EXPECT_FALSE(ttf_subset(font.data(), font.size(), {36}, &s));
  }
  // The same tables, sound, make a subset.
  auto font = sfnt::build({{"glyf", table("glyf")}, {"head", table("head")}, {"hhea", table("hhea")},
                           {"hmtx", table("hmtx")}, {"loca", table("loca")}, {"maxp", table("maxp")}});
  TtfSubset s;
  // The same six tables, unchanged, give a subset, so each refusal above comes from its damage and
  // not from the tables the built fonts lack.
  EXPECT_TRUE(ttf_subset(font.data(), font.size(), {36}, &s));
}

// subset_tag must give six letters from A to Z, the same tag for the same list, and a different
// tag for each of these five lists.
TEST(FontSubset, TagIsSixCapitalsAndFollowsTheGlyphs) {
  const std::vector<std::vector<int>> lists = {{0}, {0, 36}, {0, 37}, {0, 36, 37}, {0, 3, 36, 37, 38}};
  std::set<std::string> seen;
  for (const auto &l : lists) {
    std::string t = subset_tag(l);
    ASSERT_EQ(t.size(), 6u);
    for (char c : t) EXPECT_TRUE(c >= 'A' && c <= 'Z') << t;
    EXPECT_EQ(subset_tag(l), t) << "deterministic";
    seen.insert(t);
  }
  EXPECT_EQ(seen.size(), lists.size()) << "different glyph lists, different tags";
}
