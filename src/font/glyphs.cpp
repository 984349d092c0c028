// The substitute font's facts, and the record of the glyphs one conversion
// uses.
//
// The facts are read from the embedded font the first time they are asked
// for, by the initialisation of a function-local constant, which C++ runs
// once even when several threads ask at the same time; its cmap and advance
// answers are remembered slot by slot as they are first asked for. The
// glyph-use record belongs to one conversion (its context), so conversions
// in different threads never share one.
#include <atomic>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <new>

#include "font/font.h"

namespace zyk {

// Reads units per em and family name of the embedded font. An unreadable
// font (or one without units per em) leaves the fallbacks (1000 units,
// "EmbeddedSans", not ready), under which every character maps to glyph 0.
namespace {

std::int32_t *zeroed_memo() {
  auto *p = static_cast<std::int32_t *>(std::calloc(65536, sizeof(std::int32_t)));
  if (!p) throw std::bad_alloc();
  return p;
}

}  // namespace

void SubstituteFont::FreeMemo::operator()(std::int32_t *p) const { std::free(p); }

SubstituteFont::SubstituteFont() : gids_(zeroed_memo()), advances_(zeroed_memo()) {
  auto font = font_liberation_sans();
  TtfInfo info;
  if (ttf_info(font.data(), font.size(), &info) && info.ok == 1 && info.upm > 0) {
    ready = true;
    upm = info.upm;
    family.assign(info.family, strnlen(info.family, sizeof info.family));
  }
}

const SubstituteFont &substitute_font() {
  static const SubstituteFont facts;
  return facts;
}

int SubstituteFont::gid(std::uint32_t cp) const {
  if (cp > 0xFFFF) {
    auto font = font_liberation_sans();
    return ttf_unicode_to_gid(font.data(), font.size(), cp);
  }
  std::atomic_ref<std::int32_t> slot(gids_[cp]);
  std::int32_t v = slot.load(std::memory_order_relaxed);
  if (v == 0) {
    auto font = font_liberation_sans();
    v = ttf_unicode_to_gid(font.data(), font.size(), cp) + 2;
    slot.store(v, std::memory_order_relaxed);
  }
  return v - 2;
}

int SubstituteFont::advance(std::uint32_t g) const {
  std::atomic_ref<std::int32_t> slot(advances_[g & 0xFFFF]);
  std::int32_t v = slot.load(std::memory_order_relaxed);
  if (v == 0) {
    auto font = font_liberation_sans();
    v = ttf_advance(font.data(), font.size(), g & 0xFFFF) + 2;
    slot.store(v, std::memory_order_relaxed);
  }
  return v - 2;
}

GlyphUse::GlyphUse() : used_(k_tu_glyphs / 64), uni_pages_(k_tu_glyphs >> k_page_bits) {}

void GlyphUse::mark(int g, std::uint32_t u) {
  if (g < 0 || g >= k_tu_glyphs) return;
  const auto k = static_cast<std::size_t>(g);
  used_[k >> 6] |= std::uint64_t{1} << (k & 63);
  if (u == 0) return;
  auto &page = uni_pages_[k >> k_page_bits];
  if (!page) page = std::make_unique<std::uint32_t[]>(std::size_t{1} << k_page_bits);
  std::uint32_t &slot = page[k & ((std::size_t{1} << k_page_bits) - 1)];
  if (slot == 0) slot = u;
}

std::vector<int> GlyphUse::glyphs() const {
  std::vector<int> out;
  for (std::size_t w = 0; w < used_.size(); w++) {
    std::uint64_t bits = used_[w];
    while (bits) {
      out.push_back(static_cast<int>(w * 64) + std::countr_zero(bits));
      bits &= bits - 1;
    }
  }
  return out;
}

std::uint32_t GlyphUse::first_char(int g) const {
  if (g < 0 || g >= k_tu_glyphs) return 0;
  const auto k = static_cast<std::size_t>(g);
  const auto &page = uni_pages_[k >> k_page_bits];
  return page ? page[k & ((std::size_t{1} << k_page_bits) - 1)] : 0;
}

}  // namespace zyk
