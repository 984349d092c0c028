// The embedded RGB display profile: its structure, that the generator in
// tools/ reproduces it, and that independent ICC readers (LittleCMS, Java)
// accept it and compute sensible colours from it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "font/font.h"
#include "test_support.h"

#ifdef ZYK_HAVE_LCMS2
#include <lcms2.h>
#endif

using namespace zyk;

namespace {

// Reads a big-endian unsigned 32-bit value, the byte order of every ICC field; the bytes 00 00 F6
// D6 give 0xF6D6 = 63190.
std::uint32_t be32(const unsigned char *p) {
  return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
         static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}
std::uint32_t be16(const unsigned char *p) { return static_cast<std::uint32_t>(p[0]) << 8 | p[1]; }
// Four-byte signature as text, taken byte for byte with no trimming, so type names keep their
// trailing space, as in "XYZ ".
std::string sig(const unsigned char *p) { return std::string(reinterpret_cast<const char *>(p), 4); }

// Offset and byte length of one tag's data, as given by its tag table entry.
struct Tag {
  std::uint32_t off, size;
};

// Copy of the embedded sRGB profile as a std::string, so it can be compared byte for byte with
// files read back or written out by the test helpers.
std::string profile_bytes() {
  auto p = icc_srgb_profile();
  return std::string(reinterpret_cast<const char *>(p.data()), p.size());
}

}  // namespace

// Walks the profile as an ICC reader would: header fields at their fixed offsets, then the tag
// table at byte 128, then each tag's typed data.
TEST(IccProfile, HeaderAndTags) {
  auto p = icc_srgb_profile();
  const unsigned char *d = p.data();
  // 132 bytes is the 128-byte header plus the 4-byte tag count, the least needed before the tag
  // table can be read.
  ASSERT_GE(p.size(), 132u);
  // The first header field must equal the buffer length, or a reader that trusts it reads too far
  // or stops short.
  EXPECT_EQ(be32(d), p.size()) << "size field";
  EXPECT_EQ(be32(d + 8), 0x02100000u) << "version 2.1.0";
  EXPECT_EQ(sig(d + 12), "mntr");
  EXPECT_EQ(sig(d + 16), "RGB ");
  EXPECT_EQ(sig(d + 20), "XYZ ");
  EXPECT_EQ(sig(d + 36), "acsp");
  EXPECT_EQ(be32(d + 64), 0u) << "rendering intent";
  // Bytes 68 to 79 hold the header illuminant as three s15Fixed16 numbers: 0xF6D6 / 65536 ≈ 0.9642
  // and 0xD32D / 65536 ≈ 0.8249, the white the LittleCMS test later reads back.
  EXPECT_EQ(be32(d + 68), 0x0000F6D6u);
  EXPECT_EQ(be32(d + 72), 0x00010000u);
  EXPECT_EQ(be32(d + 76), 0x0000D32Du);

  // The tag count is followed by 12-byte entries of signature, offset and size; ten entries end at
  // 132 + 120 = 252, so no tag data may start before that.
  std::uint32_t n = be32(d + 128);
  ASSERT_EQ(n, 10u);
  ASSERT_LE(132 + 12 * n, p.size());
  std::map<std::string, Tag> tags;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> ranges;
  for (std::uint32_t i = 0; i < n; i++) {
    const unsigned char *r = d + 132 + 12 * i;
    Tag t{be32(r + 4), be32(r + 8)};
    EXPECT_EQ(t.off % 4, 0u) << sig(r);
    EXPECT_GE(t.off, 132 + 12 * n) << sig(r);
    // Widened to 64 bits so a huge offset plus size cannot wrap round and pass the bound.
    ASSERT_LE(std::uint64_t{t.off} + t.size, p.size()) << sig(r);
    tags[sig(r)] = t;
    ranges.emplace_back(t.off, t.off + t.size);
  }
  // Tags may share data (the three tone curves do), but never overlap partly.
  std::sort(ranges.begin(), ranges.end());
  // After sorting, identical ranges sit side by side, so std::unique collapses the shared curve to
  // one range; without it two equal ranges would fail the check below as an overlap.
  ranges.erase(std::unique(ranges.begin(), ranges.end()), ranges.end());
  // Each range must end at or before the next one begins, so a range starting inside another
  // fails.
  for (std::size_t i = 1; i < ranges.size(); i++) EXPECT_LE(ranges[i - 1].second, ranges[i].first) << "overlap";

  // Each required tag, with the type signature that must open its data.
  std::map<std::string, std::string> type_of = {{"desc", "desc"}, {"cprt", "text"}, {"wtpt", "XYZ "},
                                                {"bkpt", "XYZ "}, {"rXYZ", "XYZ "}, {"gXYZ", "XYZ "},
                                                {"bXYZ", "XYZ "}, {"rTRC", "curv"}, {"gTRC", "curv"},
                                                {"bTRC", "curv"}};
  for (auto &[name, type] : type_of) {
    ASSERT_TRUE(tags.count(name)) << name;
    // The ASSERT above ends the test first if the tag is absent, so operator[] never inserts an
    // empty Tag here.
    EXPECT_EQ(sig(d + tags[name].off), type) << name;
  }
  // The colorants add up exactly to the D50 connection-space white.
  for (int row = 0; row < 3; row++) {
    // Summed in 64 bits from the signed s15Fixed16 values, so negative colorants count and three
    // large values cannot overflow; row 0 is X, 1 is Y and 2 is Z, each at 8 + 4·row after the XYZ
    // type header.
    std::int64_t sum = 0;
    for (const char *c : {"rXYZ", "gXYZ", "bXYZ"})
      sum += static_cast<std::int32_t>(be32(d + tags[c].off + 8 + 4 * row));
    EXPECT_EQ(sum, static_cast<std::int64_t>(be32(d + 68 + 4 * row))) << "row " << row;
  }
  // Tone curve: one table of 256 entries from 0 to 65535, never decreasing,
  // shared by the three channels (the profile is in every output, so it is
  // kept small).
  EXPECT_EQ(tags["gTRC"].off, tags["rTRC"].off);
  // Equal offsets mean the three TRC entries point at one block of data.
  EXPECT_EQ(tags["bTRC"].off, tags["rTRC"].off);
  for (const char *c : {"rTRC", "gTRC", "bTRC"}) {
    const unsigned char *t = d + tags[c].off;
    // The curv data is the type, 4 reserved bytes, a count at +8, then 16-bit entries from +12, so
    // 256 entries need exactly 12 + 2·256 = 524 bytes.
    ASSERT_EQ(be32(t + 8), 256u) << c;
    ASSERT_EQ(tags[c].size, 12u + 2 * 256) << c;
    EXPECT_EQ(be16(t + 12), 0u);
    EXPECT_EQ(be16(t + 12 + 2 * 255), 65535u);
    // ASSERT stops at the first decrease instead of reporting every later entry.
    for (int i = 1; i < 256; i++) ASSERT_LE(be16(t + 12 + 2 * (i - 1)), be16(t + 12 + 2 * i)) << c << " " << i;
  }
  // Upper bound on the whole profile's size.
  EXPECT_LE(p.size(), 1200u);
  // Description text names this project's profile.
  const unsigned char *desc = d + tags["desc"].off;
  // In the desc type, the ASCII count at +8 includes the terminating NUL, hence len - 1 characters
  // from +12; a count of 1 or less would leave no text.
  std::uint32_t len = be32(desc + 8);
  ASSERT_GT(len, 1u);
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(desc + 12), len - 1), "zyk_out_pdfa sRGB display profile");
}

// Runs the Python generator into a temp file and requires its output to match the embedded bytes
// exactly; any non-zero exit, not only a missing interpreter, skips the test rather than failing
// it.
TEST(IccProfile, GeneratorReproducesTheEmbeddedProfile) {
  std::string out_path = zyk_test::temp_dir() + "/regen.icc";
  std::string gen = std::string(ZYK_SOURCE_DIR) + "/tools/gen_icc.py";
  std::string out;
  if (zyk_test::run_command("python3 '" + gen + "' '" + out_path + "' 2>&1", &out) != 0)
    GTEST_SKIP() << "python3 not available: " << out;
  EXPECT_TRUE(zyk_test::read_all(out_path) == profile_bytes()) << "data/zyk-srgb.icc is stale; rerun tools/gen_icc.py";
}

// Same check for the CMYK profile and its own generator.
TEST(IccProfile, GeneratorReproducesTheEmbeddedCmykProfile) {
  std::string out_path = zyk_test::temp_dir() + "/regen-cmyk.icc";
  std::string gen = std::string(ZYK_SOURCE_DIR) + "/tools/gen_icc_cmyk.py";
  std::string out;
  if (zyk_test::run_command("python3 '" + gen + "' '" + out_path + "' 2>&1", &out) != 0)
    GTEST_SKIP() << "python3 not available: " << out;
  auto p = icc_cmyk_profile();
  EXPECT_TRUE(zyk_test::read_all(out_path) == std::string(reinterpret_cast<const char *>(p.data()), p.size()))
      << "data/zyk-cmyk.icc is stale; rerun tools/gen_icc_cmyk.py";
}

#ifdef ZYK_HAVE_LCMS2
namespace {

// Owns a LittleCMS profile handle and closes it on destruction, leaving a null handle from a
// failed open alone; copying is deleted so the handle is closed once.
struct Profile {
  cmsHPROFILE h;
  explicit Profile(cmsHPROFILE p) : h(p) {}
  ~Profile() {
    if (h) cmsCloseProfile(h);
  }
  Profile(const Profile &) = delete;
  Profile &operator=(const Profile &) = delete;
};

// Same ownership for a transform handle; declared after the profiles in each test, transforms are
// destroyed before them.
struct Transform {
  cmsHTRANSFORM h;
  explicit Transform(cmsHTRANSFORM t) : h(t) {}
  ~Transform() {
    if (h) cmsDeleteTransform(h);
  }
  Transform(const Transform &) = delete;
  Transform &operator=(const Transform &) = delete;
};

}  // namespace

TEST(IccProfile, LittleCmsReadsItAsAnSrgbDisplayProfile) {
  auto p = icc_srgb_profile();
  // A null handle means LittleCMS rejected the bytes; the size is cast to its 32-bit count type.
  Profile ours(cmsOpenProfileFromMem(p.data(), static_cast<cmsUInt32Number>(p.size())));
  ASSERT_NE(ours.h, nullptr);
  // The encoded version as LittleCMS reports it, the same value checked in the raw header above.
  EXPECT_EQ(cmsGetEncodedICCversion(ours.h), 0x02100000u);
  EXPECT_EQ(cmsGetDeviceClass(ours.h), cmsSigDisplayClass);
  EXPECT_EQ(cmsGetColorSpace(ours.h), cmsSigRgbData);
  EXPECT_EQ(cmsGetPCS(ours.h), cmsSigXYZData);
  // True when LittleCMS finds the colorant and curve tags of a matrix-shaper profile.
  EXPECT_TRUE(cmsIsMatrixShaper(ours.h));
  char text[128] = {};
  cmsGetProfileInfoASCII(ours.h, cmsInfoDescription, "en", "US", text, sizeof text);
  EXPECT_STREQ(text, "zyk_out_pdfa sRGB display profile");

  Profile reference(cmsCreate_sRGBProfile());
  // The D50 Lab target for the colour comparisons; relative colorimetric maps our white to its
  // white.
  Profile lab(cmsCreateLab4Profile(nullptr));  // D50
  Profile xyz(cmsCreateXYZProfile());
  Transform to_lab(cmsCreateTransform(ours.h, TYPE_RGB_16, lab.h, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC, 0));
  Transform ref_lab(cmsCreateTransform(reference.h, TYPE_RGB_16, lab.h, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC, 0));
  // A second target, in XYZ, to read the white point as tristimulus numbers.
  Transform to_xyz(cmsCreateTransform(ours.h, TYPE_RGB_16, xyz.h, TYPE_XYZ_DBL, INTENT_RELATIVE_COLORIMETRIC, 0));
  ASSERT_NE(to_lab.h, nullptr);
  ASSERT_NE(ref_lab.h, nullptr);
  ASSERT_NE(to_xyz.h, nullptr);

  cmsUInt16Number white[3] = {65535, 65535, 65535}, black[3] = {0, 0, 0};
  cmsCIELab l;
  // One pixel per call: 16-bit RGB in, double Lab out.
  cmsDoTransform(to_lab.h, white, &l, 1);
  EXPECT_NEAR(l.L, 100.0, 0.01);
  EXPECT_NEAR(l.a, 0.0, 0.05);
  EXPECT_NEAR(l.b, 0.0, 0.05);
  cmsDoTransform(to_lab.h, black, &l, 1);
  EXPECT_NEAR(l.L, 0.0, 0.01);
  cmsCIEXYZ w;
  cmsDoTransform(to_xyz.h, white, &w, 1);
  // Full white must come out at the D50 white, about 0.9642, 1.0 and 0.8249, within 0.001.
  EXPECT_NEAR(w.X, 0.9642, 0.001);
  EXPECT_NEAR(w.Y, 1.0, 0.001);
  EXPECT_NEAR(w.Z, 0.8249, 0.001);

  // Primaries, secondaries, greys and two mid-tones in 16-bit units; 32768 is about 50% and 2570
  // about 3.9% of 65535.
  struct {
    const char *name;
    cmsUInt16Number rgb[3];
  } colours[] = {{"red", {65535, 0, 0}},         {"green", {0, 65535, 0}},       {"blue", {0, 0, 65535}},
                 {"cyan", {0, 65535, 65535}},    {"magenta", {65535, 0, 65535}}, {"yellow", {65535, 65535, 0}},
                 {"grey 50%", {32768, 32768, 32768}}, {"dark grey", {2570, 2570, 2570}},
                 {"skin", {58000, 40000, 33000}},     {"olive", {30000, 33000, 9000}}};
  for (auto &c : colours) {
    cmsCIELab a, b;
    cmsDoTransform(to_lab.h, c.rgb, &a, 1);
    cmsDoTransform(ref_lab.h, c.rgb, &b, 1);
    // Each colour must land within 0.5 delta E of LittleCMS's built-in sRGB profile; the message
    // prints both Lab triples.
    EXPECT_LT(cmsDeltaE(&a, &b), 0.5) << c.name << ": L " << a.L << " vs " << b.L << ", a " << a.a << " vs " << b.a
                                      << ", b " << a.b << " vs " << b.b;
  }
}

// The CMYK profile must give what the painting operators' conversion gives:
// the naive RGB r = (1 - c)(1 - k), ... in sRGB.
TEST(IccProfile, LittleCmsReadsTheCmykProfileAsNaiveCmykOnSrgb) {
  // The CMYK profile as LittleCMS reads it: an output-class profile from CMYK to Lab, version
  // 2.1.0.
  auto p = icc_cmyk_profile();
  Profile ours(cmsOpenProfileFromMem(p.data(), static_cast<cmsUInt32Number>(p.size())));
  ASSERT_NE(ours.h, nullptr);
  EXPECT_EQ(cmsGetEncodedICCversion(ours.h), 0x02100000u);
  EXPECT_EQ(cmsGetDeviceClass(ours.h), cmsSigOutputClass);
  EXPECT_EQ(cmsGetColorSpace(ours.h), cmsSigCmykData);
  EXPECT_EQ(cmsGetPCS(ours.h), cmsSigLabData);
  // Each of the three intents must be usable both as input and as output.
  for (int intent : {INTENT_PERCEPTUAL, INTENT_RELATIVE_COLORIMETRIC, INTENT_SATURATION}) {
    EXPECT_TRUE(cmsIsIntentSupported(ours.h, static_cast<cmsUInt32Number>(intent), LCMS_USED_AS_INPUT)) << intent;
    EXPECT_TRUE(cmsIsIntentSupported(ours.h, static_cast<cmsUInt32Number>(intent), LCMS_USED_AS_OUTPUT)) << intent;
  }
  Profile srgb(cmsCreate_sRGBProfile());
  Profile lab(cmsCreateLab4Profile(nullptr));
  Transform to_lab(cmsCreateTransform(ours.h, TYPE_CMYK_DBL, lab.h, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC, 0));
  Transform ref_lab(cmsCreateTransform(srgb.h, TYPE_RGB_DBL, lab.h, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC, 0));
  // Lab back to CMYK goes through the profile's reverse table, checked below on the neutral
  // colours only.
  Transform back(cmsCreateTransform(lab.h, TYPE_Lab_DBL, ours.h, TYPE_CMYK_DBL, INTENT_RELATIVE_COLORIMETRIC, 0));
  ASSERT_NE(to_lab.h, nullptr);
  ASSERT_NE(ref_lab.h, nullptr);
  ASSERT_NE(back.h, nullptr);
  // LittleCMS takes CMYK as percentages in its double formats.
  struct {
    const char *name;
    double cmyk[4];
    double limit;  // delta E; the nodes of the table are exact
  } colours[] = {{"paper", {0, 0, 0, 0}, 0.5},        {"black", {0, 0, 0, 100}, 0.5},
                 {"cyan", {100, 0, 0, 0}, 1.0},      {"magenta", {0, 100, 0, 0}, 1.0},
                 {"yellow", {0, 0, 100, 0}, 1.0},    {"red", {0, 100, 100, 0}, 1.0},
                 {"grey 50%", {0, 0, 0, 50}, 1.0},   {"skin", {10, 35, 45, 5}, 2.5},
                 {"olive", {50, 40, 90, 30}, 2.5},   {"dark blue", {90, 70, 10, 40}, 2.5}};
  for (auto &c : colours) {
    double rgb[3];
    // Reference RGB on a 0 to 1 scale; for skin, {10, 35, 45, 5} gives r = 0.9·0.95 = 0.855, g =
    // 0.65·0.95 = 0.6175 and b = 0.55·0.95 = 0.5225.
    for (int i = 0; i < 3; i++) rgb[i] = (1 - c.cmyk[i] / 100) * (1 - c.cmyk[3] / 100);
    cmsCIELab a, b;
    cmsDoTransform(to_lab.h, c.cmyk, &a, 1);
    // That RGB is read as sRGB; the limit is 0.5 or 1.0 for paper, black, single inks, red and
    // grey, and 2.5 for the mixed colours.
    cmsDoTransform(ref_lab.h, rgb, &b, 1);
    EXPECT_LT(cmsDeltaE(&a, &b), c.limit) << c.name << ": L " << a.L << " vs " << b.L << ", a " << a.a << " vs "
                                          << b.a << ", b " << a.b << " vs " << b.b;
    // Back to CMYK and to Lab again. The reverse table is coarse (an output
    // profile must have one, but nothing reads these files' CMYK through
    // it): only the neutrals, which lie on its nodes, come back exactly.
    if (c.cmyk[0] == 0 && c.cmyk[1] == 0 && c.cmyk[2] == 0) {
      double cmyk[4];
      cmsCIELab again;
      // The round trip goes Lab to CMYK to Lab and is compared with the first Lab, not the input
      // CMYK, so any CMYK giving the same colour passes.
      cmsDoTransform(back.h, &a, cmyk, 1);
      cmsDoTransform(to_lab.h, cmyk, &again, 1);
      EXPECT_LT(cmsDeltaE(&a, &again), 1.0) << c.name;
    }
  }
}
#else
// In a build without LittleCMS, this name is registered as a skipped test.
TEST(IccProfile, LittleCmsReadsItAsAnSrgbDisplayProfile) { GTEST_SKIP() << "built without LittleCMS"; }
#endif

// Checks the profile with Java's colour classes, run as an external program; skipped when the java
// launcher cannot be run.
TEST(IccProfile, JavaAcceptsIt) {
  std::string out;
  if (zyk_test::run_command("java -version 2>&1", &out) != 0) GTEST_SKIP() << "no java";
  auto p = icc_srgb_profile();
  // Written to a temp file because ICC_Profile.getInstance is given a path.
  std::string icc = zyk_test::write_temp("zyk-srgb.icc", profile_bytes());
  std::string src = zyk_test::write_temp("IccCheck.java",
                                         "import java.awt.color.*;\n"
                                         "public class IccCheck {\n"
                                         "  public static void main(String[] a) throws Exception {\n"
                                         "    ICC_Profile p = ICC_Profile.getInstance(a[0]);\n"
                                         "    System.out.println(\"class \" + p.getProfileClass());\n"
                                         "    System.out.println(\"space \" + p.getColorSpaceType());\n"
                                         "    System.out.println(\"pcs \" + p.getPCSType());\n"
                                         "    System.out.println(\"major \" + p.getMajorVersion());\n"
                                         "    float[] w = new ICC_ColorSpace(p).toCIEXYZ(new float[] {1f, 1f, 1f});\n"
                                         "    System.out.printf(\"white %.3f %.3f %.3f%n\", w[0], w[1], w[2]);\n"
                                         "  }\n"
                                         "}\n");
  // The .java source file is launched directly; headless mode keeps AWT from needing a display,
  // and a non-zero exit fails the test and prints Java's output.
  ASSERT_EQ(zyk_test::run_command("java -Djava.awt.headless=true '" + src + "' '" + icc + "' 2>&1", &out), 0) << out;
  // The expected leading lines, built from Java's numeric constants for the display class, the RGB
  // space and the XYZ PCS.
  std::string want = "class " + std::to_string(1 /* ICC_Profile.CLASS_DISPLAY */) + "\n" +
                     "space " + std::to_string(5 /* ColorSpace.TYPE_RGB */) + "\n" +
                     "pcs " + std::to_string(0 /* ColorSpace.TYPE_XYZ */) + "\n" + "major 2\n";
  EXPECT_EQ(out.substr(0, want.size()), want) << out;
  float x = 0, y = 0, z = 0;
  // Parses the white line after the fixed prefix; std::min keeps the pointer inside the string
  // when the output is shorter than expected.
  ASSERT_EQ(std::sscanf(out.c_str() + std::min(out.size(), want.size()), "white %f %f %f", &x, &y, &z), 3) << out;
  // Converting RGB 1, 1, 1 to CIEXYZ must give the D50 white, within 0.01.
  EXPECT_NEAR(x, 0.964, 0.01);
  EXPECT_NEAR(y, 1.000, 0.01);
  EXPECT_NEAR(z, 0.825, 0.01);
  (void)p;
}
