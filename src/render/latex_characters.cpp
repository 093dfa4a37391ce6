/*
 * Rewrites finished LaTeX text so that characters pdflatex cannot set become commands, by one
 * table lookup per candidate character. map_latex_characters first scans the bytes for a possible
 * lead byte and hands the text back if there is none. Otherwise it walks the text line by line,
 * steps over Verbatim blocks and passes the rest to a mapper, which decodes each candidate and
 * asks mapped_latex for its replacement. Unchanged bytes are copied in stretches between
 * replacements, so the input must stay alive until the last stretch is in the buffer.
 * latex_output.cpp calls mapped_latex directly while it renders, so both paths share the table and
 * its rules.
 */
#include "render/latex_characters.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "engine/utf8.h"

// Lookup does not depend on the order of entries, since point_order sorts indexes, but each point
// must occur once: among duplicates the unstable sort decides which is found. Commands in text end
// in {} or sit inside \ensuremath{...}, so that a letter after the character does not join the
// command's name and a space after it is not swallowed.
const latex_character latex_character_table[] = {
    {0x2713, "\\ensuremath{\\checkmark}"},
    {0x2714, "\\ensuremath{\\checkmark}"},
    {0x2705, "\\ensuremath{\\checkmark}"},
    {0x2715, "\\ensuremath{\\times}"},
    {0x2716, "\\ensuremath{\\times}"},
    {0x2717, "\\ensuremath{\\times}"},
    {0x2718, "\\ensuremath{\\times}"},
    {0x274C, "\\ensuremath{\\times}"},
    {0x276F, "\\textgreater{}"},
    {0x276E, "\\textless{}"},
    {0x203A, "\\guilsinglright{}"},
    {0x2139, "\\textbf{i}"},
    {0x26A0, "\\ensuremath{\\triangle}"},
    {0x25CF, "\\ensuremath{\\bullet}"},
    {0x25CB, "\\ensuremath{\\circ}"},
    {0x25C9, "\\ensuremath{\\odot}"},
    {0x25EF, "\\ensuremath{\\bigcirc}"},
    {0x25A0, "\\ensuremath{\\blacksquare}"},
    {0x25AA, "\\ensuremath{\\blacksquare}"},
    {0x25A1, "\\ensuremath{\\square}"},
    {0x25AB, "\\ensuremath{\\square}"},
    {0x25B6, "\\ensuremath{\\blacktriangleright}"},
    {0x25BA, "\\ensuremath{\\blacktriangleright}"},
    {0x25C0, "\\ensuremath{\\blacktriangleleft}"},
    {0x25B2, "\\ensuremath{\\blacktriangle}"},
    {0x25BC, "\\ensuremath{\\blacktriangledown}"},
    {0x2610, "\\ensuremath{\\square}"},
    {0x2611, "\\ensuremath{\\boxtimes}"},
    {0x2612, "\\ensuremath{\\boxtimes}"},
    {0x2605, "\\ensuremath{\\bigstar}"},
    {0x2606, "\\ensuremath{\\star}"},
    {0x2665, "\\ensuremath{\\heartsuit}"},
    {0x2660, "\\ensuremath{\\spadesuit}"},
    {0x2663, "\\ensuremath{\\clubsuit}"},
    {0x2666, "\\ensuremath{\\diamondsuit}"},
    {0x2190, "\\ensuremath{\\leftarrow}"},
    {0x2191, "\\ensuremath{\\uparrow}"},
    {0x2192, "\\ensuremath{\\rightarrow}"},
    {0x2193, "\\ensuremath{\\downarrow}"},
    {0x2194, "\\ensuremath{\\leftrightarrow}"},
    {0x2195, "\\ensuremath{\\updownarrow}"},
    {0x2196, "\\ensuremath{\\nwarrow}"},
    {0x2197, "\\ensuremath{\\nearrow}"},
    {0x2198, "\\ensuremath{\\searrow}"},
    {0x2199, "\\ensuremath{\\swarrow}"},
    {0x21A9, "\\ensuremath{\\hookleftarrow}"},
    {0x21AA, "\\ensuremath{\\hookrightarrow}"},
    {0x21B5, "\\ensuremath{\\hookleftarrow}"},
    {0x21BA, "\\ensuremath{\\circlearrowleft}"},
    {0x21BB, "\\ensuremath{\\circlearrowright}"},
    {0x21D0, "\\ensuremath{\\Leftarrow}"},
    {0x21D1, "\\ensuremath{\\Uparrow}"},
    {0x21D2, "\\ensuremath{\\Rightarrow}"},
    {0x21D3, "\\ensuremath{\\Downarrow}"},
    {0x21D4, "\\ensuremath{\\Leftrightarrow}"},
    {0x21E2, "\\ensuremath{\\dashrightarrow}"},
    {0x27F5, "\\ensuremath{\\longleftarrow}"},
    {0x27F6, "\\ensuremath{\\longrightarrow}"},
    {0x27F9, "\\ensuremath{\\Longrightarrow}"},
    {0x2794, "\\ensuremath{\\rightarrow}"},
    {0x279C, "\\ensuremath{\\rightarrow}"},
    {0x27A4, "\\ensuremath{\\blacktriangleright}"},
    {0x2212, "\\ensuremath{-}"},
    {0x2264, "\\ensuremath{\\leq}"},
    {0x2265, "\\ensuremath{\\geq}"},
    {0x2260, "\\ensuremath{\\neq}"},
    {0x2248, "\\ensuremath{\\approx}"},
    {0x2261, "\\ensuremath{\\equiv}"},
    {0x221E, "\\ensuremath{\\infty}"},
    {0x2211, "\\ensuremath{\\sum}"},
    {0x220F, "\\ensuremath{\\prod}"},
    {0x221A, "\\ensuremath{\\surd}"},
    {0x2208, "\\ensuremath{\\in}"},
    {0x2209, "\\ensuremath{\\notin}"},
    {0x2200, "\\ensuremath{\\forall}"},
    {0x2203, "\\ensuremath{\\exists}"},
    {0x2205, "\\ensuremath{\\emptyset}"},
    {0x2207, "\\ensuremath{\\nabla}"},
    {0x2202, "\\ensuremath{\\partial}"},
    {0x222B, "\\ensuremath{\\int}"},
    {0x2227, "\\ensuremath{\\wedge}"},
    {0x2228, "\\ensuremath{\\vee}"},
    {0x2229, "\\ensuremath{\\cap}"},
    {0x222A, "\\ensuremath{\\cup}"},
    {0x2282, "\\ensuremath{\\subset}"},
    {0x2286, "\\ensuremath{\\subseteq}"},
    {0x22C5, "\\ensuremath{\\cdot}"},
    {0x2032, "\\ensuremath{\\prime}"},
    {0x2033, "\\ensuremath{\\prime\\prime}"},
    {0x2009, "\\,"},
    {0x202F, "\\,"},
    {0x2002, "\\enskip{}"},
    {0x2003, "\\quad{}"},
    {0x2011, "\\mbox{-}"},
    {0x2010, "-"},
    {0x200B, "\\hspace{0pt}"},
    {0x200C, ""},
    {0x200D, ""},
    {0x2060, ""},
    {0xFEFF, ""},
    {0xFE0E, ""},
    {0xFE0F, ""},
    {0x1F3FB, ""},
    {0x1F3FC, ""},
    {0x1F3FD, ""},
    {0x1F3FE, ""},
    {0x1F3FF, ""},
    {0x03B1, "\\ensuremath{\\alpha}"},
    {0x03B2, "\\ensuremath{\\beta}"},
    {0x03B3, "\\ensuremath{\\gamma}"},
    {0x03B4, "\\ensuremath{\\delta}"},
    {0x03B5, "\\ensuremath{\\varepsilon}"},
    {0x03B6, "\\ensuremath{\\zeta}"},
    {0x03B7, "\\ensuremath{\\eta}"},
    {0x03B8, "\\ensuremath{\\theta}"},
    {0x03B9, "\\ensuremath{\\iota}"},
    {0x03BA, "\\ensuremath{\\kappa}"},
    {0x03BB, "\\ensuremath{\\lambda}"},
    {0x03BC, "\\ensuremath{\\mu}"},
    {0x03BD, "\\ensuremath{\\nu}"},
    {0x03BE, "\\ensuremath{\\xi}"},
    {0x03BF, "o"},
    {0x03C0, "\\ensuremath{\\pi}"},
    {0x03C1, "\\ensuremath{\\rho}"},
    {0x03C2, "\\ensuremath{\\varsigma}"},
    {0x03C3, "\\ensuremath{\\sigma}"},
    {0x03C4, "\\ensuremath{\\tau}"},
    {0x03C5, "\\ensuremath{\\upsilon}"},
    {0x03C6, "\\ensuremath{\\varphi}"},
    {0x03C7, "\\ensuremath{\\chi}"},
    {0x03C8, "\\ensuremath{\\psi}"},
    {0x03C9, "\\ensuremath{\\omega}"},
    {0x0393, "\\ensuremath{\\Gamma}"},
    {0x0394, "\\ensuremath{\\Delta}"},
    {0x0398, "\\ensuremath{\\Theta}"},
    {0x039B, "\\ensuremath{\\Lambda}"},
    {0x039E, "\\ensuremath{\\Xi}"},
    {0x03A0, "\\ensuremath{\\Pi}"},
    {0x03A3, "\\ensuremath{\\Sigma}"},
    {0x03A5, "\\ensuremath{\\Upsilon}"},
    {0x03A6, "\\ensuremath{\\Phi}"},
    {0x03A8, "\\ensuremath{\\Psi}"},
    {0x03A9, "\\ensuremath{\\Omega}"},
    {0x2126, "\\ensuremath{\\Omega}"},
    {0x0391, "A"},
    {0x0392, "B"},
    {0x0395, "E"},
    {0x0396, "Z"},
    {0x0397, "H"},
    {0x0399, "I"},
    {0x039A, "K"},
    {0x039C, "M"},
    {0x039D, "N"},
    {0x039F, "O"},
    {0x03A1, "P"},
    {0x03A4, "T"},
    {0x03A7, "X"},
};

const size_t latex_character_count = sizeof latex_character_table / sizeof latex_character_table[0];

namespace {

// The table's indexes ordered by code point, for a binary search.
struct point_order {
  // Indexes are sorted instead of the table, which has to keep the order in which a preamble
  // declares it.
  size_t index[sizeof latex_character_table / sizeof latex_character_table[0]];
  point_order() {
    for (size_t i = 0; i < latex_character_count; i++)
      index[i] = i;
    std::sort(index, index + latex_character_count, [](size_t a, size_t b) {
      return latex_character_table[a].point < latex_character_table[b].point;
    });
  }
};

const char *listed_latex(int32_t point) {
  // Built once, on the first lookup, and shared by all later ones.
  static const point_order order;
  const size_t *first = order.index, *last = order.index + latex_character_count;
  const size_t *found = std::lower_bound(
      first, last, point, [](size_t i, int32_t p) { return latex_character_table[i].point < p; });
  // lower_bound gives the first entry not below point, which may be a larger one or the end, so
  // both are ruled out before the entry is used.
  return found != last && latex_character_table[*found].point == point
             ? latex_character_table[*found].latex
             : nullptr;
}

bool is_pictograph(int32_t point) {
  // Both ranges also lie within those of may_be_mapped; a range added here but not there would
  // have no effect, as mapped_latex asks that function first.
  return (point >= 0x2600 && point <= 0x27BF) || (point >= 0x1F000 && point <= 0x1FAFF);
}

// Whether point may be listed or is a pictograph: the table lies in these
// stretches, so most other characters are passed without a search.
bool may_be_mapped(int32_t point) {
  // A table entry outside these stretches would never be found. A new one needs its stretch here,
  // and if it lies below U+0370 also a change to may_start_mapped, which drops such characters
  // before they are decoded.
  return (point >= 0x0391 && point <= 0x03C9) || (point >= 0x2002 && point <= 0x27FF) ||
         (point >= 0xFE0E && point <= 0xFEFF) || (point >= 0x1F000 && point <= 0x1FAFF);
}

int32_t decode(const unsigned char *p, size_t len) {
  // Expects a well-formed sequence of two to four bytes; default reads four, so a length of 1 must
  // not get here. For example E2 9C 93 gives 0x2000 | 0x700 | 0x13 = 0x2713.
  switch (len) {
  case 2: return ((p[0] & 0x1F) << 6) | (p[1] & 0x3F);
  case 3: return ((p[0] & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F);
  default:
    return ((p[0] & 0x07) << 18) | ((p[1] & 0x3F) << 12) | ((p[2] & 0x3F) << 6) | (p[3] & 0x3F);
  }
}

// A byte that may start a mapped character: the lead bytes from U+0370 on.
inline bool may_start_mapped(const unsigned char *p, const unsigned char *end) {
  // 0xCD leads U+0340 to U+037F, so its second byte decides: CD B0 is U+0370 and passes, CD 81 is
  // U+0341 and does not. Continuation bytes fail both tests, and so does the lead byte C3 of an
  // accented letter such as é.
  return p[0] >= 0xCE ? p[0] <= 0xF4 : p[0] == 0xCD && p + 1 < end && p[1] >= 0xB0 && p[1] <= 0xBF;
}

bool holds_candidate(const unsigned char *p, size_t size) {
  const unsigned char *end = p + size;
  const uint64_t highs = 0x8080808080808080u;
  while (p < end) {
    // Skips ASCII eight bytes at a time: a word with no high bit set holds no lead byte. memcpy
    // allows the load at an unaligned address.
    for (uint64_t word; p + 8 <= end; p += 8) {
      std::memcpy(&word, p, 8);
      if (word & highs)
        break;
    }
    // Checks the word that stopped the loop above, or the last bytes when fewer than eight are
    // left, then goes back to whole words. The real end is passed, not stop, so that a 0xCD in the
    // eighth byte still sees its second byte.
    for (const unsigned char *stop = std::min(p + 8, end); p < stop; p++)
      if (may_start_mapped(p, end))
        return true;
  }
  // True only means that a lookup is worthwhile; a Chinese character, for one, passes although
  // nothing maps it.
  return false;
}

bool line_starts_with(const unsigned char *p, const unsigned char *end, const char *word,
                      size_t len) {
  return static_cast<size_t>(end - p) >= len && std::memcmp(p, word, len) == 0;
}

// latex_output.cpp has the same two marks and follows the same block rules while it writes; change
// both together, or the two paths will map different text.
constexpr char begin_verbatim[] = "\\begin{Verbatim}";
constexpr char end_verbatim[] = "\\end{Verbatim}";

struct mapper {
  cmark_strbuf out;
  const unsigned char *copied; // start of the bytes not yet copied to out

  // Writes the mappings in [from, to), which holds no Verbatim block.
  void map_prose(const unsigned char *from, const unsigned char *to) {
    for (const unsigned char *p = from; p < to; p++) {
      if (*p < 0x80 || !may_start_mapped(p, to))
        continue;
      size_t len = utf8_sequence_length(p, static_cast<size_t>(to - p));
      // A malformed byte is stepped over singly and stays in the text as it is.
      if (len < 2)
        continue;
      char framed[32];
      const char *latex = mapped_latex(decode(p, len), framed);
      if (latex != nullptr) {
        // First the untouched bytes before the character, then its replacement. In "a→b" this puts
        // "a", then the arrow's command, and leaves copied at "b" for the next mapping or the
        // final copy.
        cmark_strbuf_put(&out, copied, static_cast<bufsize_t>(p - copied));
        cmark_strbuf_puts(&out, latex);
        copied = p + len;
      }
      // The loop's own p++ supplies the last step past the sequence.
      p += len - 1;
    }
  }
};

} // namespace

const char *mapped_latex(int32_t point, char (&framed)[32]) {
  if (!may_be_mapped(point))
    return nullptr;
  // The table goes first because it overlaps the pictographs: U+2713 becomes a check mark, while
  // U+1F600, which is not listed, is framed. U+2500 is neither and stays as it is.
  if (const char *latex = listed_latex(point))
    return latex;
  if (!is_pictograph(point))
    return nullptr;
  // Five hexadecimal digits make 20 characters and the NUL, within the 32. The result lives in the
  // caller's array, so it must be used before that array goes away.
  std::snprintf(framed, sizeof framed, "\\fbox{\\tiny U+%04X}", static_cast<unsigned>(point));
  return framed;
}

char *map_latex_characters(char *text, cmark_mem *mem) {
  size_t size = std::strlen(text);
  const auto *start = reinterpret_cast<const unsigned char *>(text);
  if (!holds_candidate(start, size))
    return text;
  const unsigned char *end = start + size;
  mapper m;
  cmark_strbuf_init(mem, &m.out, 0);
  m.copied = start;
  bool verbatim = false;
  for (const unsigned char *line = start; line < end;) {
    const auto *feed = static_cast<const unsigned char *>(std::memchr(line, '\n', end - line));
    const unsigned char *next = feed ? feed + 1 : end;
    const unsigned char *prose = line;
    if (verbatim) {
      // Inside a block only a line that begins with the end mark matters. A block that is never
      // closed therefore leaves the rest of the text unmapped.
      if (!line_starts_with(line, end, end_verbatim, sizeof end_verbatim - 1)) {
        line = next;
        continue;
      }
      verbatim = false;
      // Text after the end mark on the same line is prose again; with nothing but a line feed
      // there, prose reaches next and map_prose is not called.
      prose = line + (sizeof end_verbatim - 1);
      if (prose < end && *prose == '\n')
        prose++;
    } else if (line_starts_with(line, end, begin_verbatim, sizeof begin_verbatim - 1)) {
      // The whole opening line is passed over, options included. Skipped lines are not lost:
      // copied stays behind them, so the next copy takes them along unchanged.
      verbatim = true;
      line = next;
      continue;
    }
    if (prose < next)
      m.map_prose(prose, next);
    line = next;
  }
  // Each mapping moves copied past at least one character, so an unmoved pointer means that
  // nothing was replaced and the buffer is empty.
  if (m.copied == start) {
    cmark_strbuf_free(&m.out);
    return text;
  }
  // The tail still points into text, so it has to be copied before text is freed.
  cmark_strbuf_put(&m.out, m.copied, static_cast<bufsize_t>(end - m.copied));
  mem->free(text);
  return reinterpret_cast<char *>(cmark_strbuf_detach(&m.out));
}
