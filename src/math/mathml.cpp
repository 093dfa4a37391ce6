/*
 * Turns TeX math into MathML that carries its TeX source as an annotation.
 * mathml_converter::convert tries parser on the formula as it stands, and runs expander over it
 * first when macros are involved. The parser keeps an explicit stack of frames, builds nodes
 * linked by index, and adds up the most bytes they could take when written. write_math sizes one
 * buffer from that bound, which serialize and put_escaped then fill without checking for room, so
 * text or attributes given to a node must be counted in the bound. Macros, expansion allowances
 * and buffers stay in the converter's state between formulas.
 */
#include "math/mathml.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Bounds that keep a hostile formula linear in time and memory: nesting of
// groups, and the work that macro expansion may do.
constexpr size_t max_frames = 400;
// Counted by expander::run for one formula at each macro call, including calls that come out of
// other macros' bodies. The document's own allowance, expansions_left, goes down in step with it.
constexpr int max_expansions = 20000;
// The output limit of one expansion is the larger of this floor and expansion_factor times the
// source: a formula of 1000 bytes gets 65536 bytes, one of 10000 bytes gets 80000.
constexpr size_t min_expansion_room = 1 << 16;
constexpr size_t expansion_factor = 8;
// What all the formulas of a document may expand together: a room to start
// with, grown by each formula's size. Without it a macro that doubles its
// body a dozen times, used in thousands of small formulas, would make a
// short document expand by gigabytes.
constexpr size_t document_expansion_room = 1 << 22;
// Spent by macro calls across formulas and topped up in convert before each expansion: a formula
// of 100 bytes adds 200 calls here and 800 bytes to the byte room above.
constexpr size_t document_expansions = 250000;
constexpr size_t expansions_per_byte = 2;

// The order matters: tag_texts and tag_bounds are indexed by these values, so the three lists must
// change together. The elements that hold text come first, up to T_MTEXT, because is_token tests
// for them with one comparison.
enum tag_id : uint8_t {
  T_MI,
  T_MN,
  T_MO,
  T_MTEXT,
  T_MSPACE,
  T_MROW,
  T_MFRAC,
  T_MSQRT,
  T_MROOT,
  T_MSTYLE,
  T_MPADDED,
  T_MPHANTOM,
  T_MSUB,
  T_MSUP,
  T_MSUBSUP,
  T_MUNDER,
  T_MOVER,
  T_MUNDEROVER,
  T_MTABLE,
  T_MTR,
  T_MTD
};

// "<name>" and "</name>" for the writer, each in fifteen bytes and its length
// (of "<name" for the first) in the sixteenth: it copies the sixteen whole.
struct tag_text {
  // Fifteen bytes hold a name of up to eleven letters, counting "</", ">" and the closing NUL of
  // the literal; the longest here, munderover, has ten.
  char open[15];
  uint8_t open_len;
  char close[15];
  uint8_t close_len;
};
// serialize takes the closing half from byte 16 of this struct, so the two halves must keep their
// sizes and their order.
static_assert(sizeof(tag_text) == 32, "a tag's texts take 32 bytes");
// sizeof counts the literal's NUL, which stands in for the "<": for mi it is 3, the length of
// "<mi", and 3 + 2 = 5 is the length of "</mi>".
#define TAG_TEXT(name)                                                                             \
  { "<" name ">", sizeof(name), "</" name ">", sizeof(name) + 2 }
constexpr tag_text tag_texts[] = {TAG_TEXT("mi"),     TAG_TEXT("mn"),      TAG_TEXT("mo"),
                                  TAG_TEXT("mtext"),  TAG_TEXT("mspace"),  TAG_TEXT("mrow"),
                                  TAG_TEXT("mfrac"),  TAG_TEXT("msqrt"),   TAG_TEXT("mroot"),
                                  TAG_TEXT("mstyle"), TAG_TEXT("mpadded"), TAG_TEXT("mphantom"),
                                  TAG_TEXT("msub"),   TAG_TEXT("msup"),    TAG_TEXT("msubsup"),
                                  TAG_TEXT("munder"), TAG_TEXT("mover"),   TAG_TEXT("munderover"),
                                  TAG_TEXT("mtable"), TAG_TEXT("mtr"),     TAG_TEXT("mtd")};
#undef TAG_TEXT

// What a node of each tag may add to the written length: its two tags and
// the '>' and ' ' around its attributes.
constexpr uint8_t tag_bound(uint8_t tag) {
  // For mi this is 3 + 5 + 2 = 10, exactly what "<mi", a blank, ">" and "</mi>" take. An
  // attribute's own bytes are added where the attribute is set.
  return static_cast<uint8_t>(tag_texts[tag].open_len + tag_texts[tag].close_len + 2);
}
const uint8_t tag_bounds[] = {tag_bound(T_MI),     tag_bound(T_MN),      tag_bound(T_MO),
                              tag_bound(T_MTEXT),  tag_bound(T_MSPACE),  tag_bound(T_MROW),
                              tag_bound(T_MFRAC),  tag_bound(T_MSQRT),   tag_bound(T_MROOT),
                              tag_bound(T_MSTYLE), tag_bound(T_MPADDED), tag_bound(T_MPHANTOM),
                              tag_bound(T_MSUB),   tag_bound(T_MSUP),    tag_bound(T_MSUBSUP),
                              tag_bound(T_MUNDER), tag_bound(T_MOVER),   tag_bound(T_MUNDEROVER),
                              tag_bound(T_MTABLE), tag_bound(T_MTR),     tag_bound(T_MTD)};

// Only these elements have their text written by serialize; every other tag is written through its
// children, and text set on one would be lost.
bool is_token(uint8_t tag) { return tag <= T_MTEXT; }

// The bytes that text in XML writes as a reference: < > and &.
constexpr struct markup_table {
  bool byte[256] = {};
  constexpr markup_table() {
    byte[static_cast<unsigned char>('<')] = byte[static_cast<unsigned char>('>')] =
        byte[static_cast<unsigned char>('&')] = true;
  }
  // The index is an unsigned char because bytes of UTF-8 sequences would be negative as a signed
  // char and fall before the table.
  bool operator[](unsigned char c) const { return byte[c]; }
} markup;

// Node flags.
constexpr uint8_t N_LIMITS_DISPLAY = 1; // limits above and below in display style
constexpr uint8_t N_LIMITS_ALWAYS = 2;  // \limits, braces, \overset
// Overrules N_LIMITS_DISPLAY in script_node but not N_LIMITS_ALWAYS, which is why \limits and
// \nolimits each clear the other's flag when they set their own.
constexpr uint8_t N_NOLIMITS = 4;
constexpr uint8_t N_FUNCTION = 8; // an operator name, followed by U+2061
// Lets a following ^ or _ join the primes in one script instead of building a script on a script.
// A closing brace removes it, so that {x'}^2 does nest.
constexpr uint8_t N_PRIME = 16;   // a superscript made of primes
constexpr uint8_t N_OPEN = 32;    // an opening fence

// A token's text and a node's attributes are views of text that outlives
// the parse (the TeX, the tables) or, when ptr is null, of the arena.
struct node {
  uint8_t tag = 0, flags = 0;
  const char *text_ptr = nullptr, *attr_ptr = nullptr;
  uint32_t text = 0, text_len = 0, attr = 0, attr_len = 0;
  // Links are indexes and not pointers, because grow_nodes may move the whole array; -1 means
  // none. The list runs both ways so that detach_last can take off the last child without walking
  // the others.
  int first = -1, last = -1, next = -1, prev = -1;
};

// Used as an index into the three tables of styled, so a font added here needs an entry at the
// same place in each of them.
enum font_id : uint8_t {
  FONT_DEFAULT,
  FONT_RM,
  FONT_BF,
  FONT_IT,
  FONT_BI,
  FONT_CAL,
  FONT_FRAK,
  FONT_BB,
  FONT_SF,
  FONT_SFBF,
  FONT_TT
};

// Selects the branch of parser::command that handles a name. Several names can share a kind and
// differ only in text or arg, as \quad and \qquad do with 18 and 36 eighteenths of an em.
enum symbol_kind : uint8_t {
  K_MI,
  K_MI_NORMAL,
  K_MO,
  K_MO_FENCE,
  K_BIGOP,
  K_INTOP,
  K_FUNC,
  K_FUNC_LIMITS,
  K_SPACE,
  K_ACCENT,
  K_WIDEACCENT,
  K_UNDERACCENT,
  K_OVERBRACE,
  K_UNDERBRACE,
  K_FONT,
  K_OLDFONT,
  K_TEXT,
  K_IGNORE,
  K_IGNORE_ARG,
  K_SPECIAL
};

// Kept in the eight bits of symbol::arg for names of kind K_SPECIAL, and switched on in
// parser::special. Names that are treated alike share one value, as \overset and \stackrel nearly
// do by sharing a build step.
enum special_id : uint8_t {
  S_FRAC,
  S_DFRAC,
  S_TFRAC,
  S_BINOM,
  S_DBINOM,
  S_TBINOM,
  S_SQRT,
  S_LEFT,
  S_RIGHT,
  S_MIDDLE,
  S_BIG,
  S_BEGIN,
  S_END,
  S_OVER,
  S_CHOOSE,
  S_ATOP,
  S_LIMITS,
  S_NOLIMITS,
  S_DISPLAYSTYLE,
  S_TEXTSTYLE,
  S_SCRIPTSTYLE,
  S_SCRIPTSCRIPTSTYLE,
  S_OPERATORNAME,
  S_MATHOP,
  S_OVERSET,
  S_UNDERSET,
  S_STACKREL,
  S_NOT,
  S_PHANTOM,
  S_SMASH,
  S_TAG,
  S_LABEL,
  S_NONUMBER,
  S_HSPACE,
  S_KERN,
  S_NEWLINE,
  S_HLINE,
  S_PMOD,
  S_BMOD,
  S_MOD,
  S_XRIGHTARROW,
  S_XLEFTARROW,
  S_TEXTCOLOR,
  S_SUBSTACK,
  S_CFRAC,
  S_MATHCLASS
};

// The text must be a literal or otherwise outlive every parse, since tokens are views of it. It is
// null where the kind needs none, and text_view is then empty; text_len is filled in by
// symbol_index::add and holds up to 255 bytes.
struct symbol {
  symbol_kind kind;
  uint8_t arg; // a font, a special, or a size
  const char *text;
  uint8_t text_len = 0;
  std::string_view text_view() const { return std::string_view(text, text_len); }
};

// The command names, in an open-addressed table of a power-of-two size that
// a hash of the name indexes: one probe finds most names, with no allocation
// and no division. A name's first eight bytes, packed in a word (its key),
// are hashed and compared at once.
class symbol_index {
public:
  // The first character goes to the lowest byte: "le" gives 0x656C. read_command gets the same
  // value from a direct load on little-endian machines, so the two must agree on this layout.
  static uint64_t key_of(std::string_view name) {
    uint64_t key = 0;
    for (size_t i = 0; i < name.size() && i < 8; i++)
      key |= uint64_t{static_cast<unsigned char>(name[i])} << (8 * i);
    return key;
  }
  // The first entry for a name stands; later ones are ignored.
  void add(std::string_view name, symbol s) {
    if (find(name))
      return;
    // At most half of the slots are in use after an insert: 64 slots take 32 names and the 33rd
    // doubles them. The free slots are what ends the probing in find when a name is absent.
    if (2 * (entries_.size() + 1) > slots_.size())
      grow();
    if (s.text)
      s.text_len = static_cast<uint8_t>(std::strlen(s.text));
    entries_.push_back({name, key_of(name), s});
    // A slot holds the entry's position plus one, so that zero can mean an empty slot. Sixteen
    // bits bound the table to 65535 names.
    place(static_cast<uint16_t>(entries_.size()));
  }
  const symbol *find(std::string_view name) const { return find(name, key_of(name)); }
  // key: key_of(name).
  const symbol *find(std::string_view name, uint64_t key) const {
    if (slots_.empty())
      return nullptr;
    size_t mask = slots_.size() - 1;
    for (size_t i = hash(key, name.size()) & mask;; i = (i + 1) & mask) {
      uint16_t k = slots_[i];
      if (k == 0)
        return nullptr;
      const entry &e = entries_[k - 1];
      // For names of up to eight bytes, equal keys and lengths already mean equal names. Longer
      // ones need more: longleftarrow and longleftrightarrow share the key of "longleft" and are
      // told apart by their lengths, and names of one length by the bytes after the eighth.
      if (e.key == key && e.name.size() == name.size() &&
          (name.size() <= 8 || same(e.name.data() + 8, name.data() + 8, name.size() - 8)))
        return &e.value;
    }
  }

private:
  struct entry {
    std::string_view name;
    uint64_t key;
    symbol value;
  };
  static bool same(const char *a, const char *b, size_t n) {
    for (size_t i = 0; i < n; i++)
      if (a[i] != b[i])
        return false;
    return true;
  }
  static size_t hash(uint64_t key, size_t length) {
    // The length is mixed into the key's top bits, so that names with the same first eight bytes
    // can still start at different slots. The shift by 40 keeps the upper 24 bits of the product,
    // where the low bits of the key have had their effect too.
    return static_cast<size_t>(((key ^ (uint64_t{length} << 58)) * 0x9E3779B97F4A7C15u) >> 40);
  }
  void place(uint16_t k) {
    size_t mask = slots_.size() - 1;
    const entry &e = entries_[k - 1];
    size_t i = hash(e.key, e.name.size()) & mask;
    while (slots_[i] != 0)
      i = (i + 1) & mask;
    slots_[i] = k;
  }
  void grow() {
    // A name's slot depends on the mask, so every entry is placed again after the size changes.
    // The entries keep their order, and with it their numbers.
    slots_.assign(slots_.empty() ? 64 : 2 * slots_.size(), 0);
    for (size_t k = 1; k <= entries_.size(); k++)
      place(static_cast<uint16_t>(k));
  }
  std::vector<entry> entries_;
  std::vector<uint16_t> slots_;
};

// Built once, on first use, and then shared by reference with each parser. The names and texts are
// views of string literals, which is what lets tokens point into this table without copying.
const symbol_index &symbol_table() {
  static const symbol_index table = [] {
    symbol_index t;
    // Splits the list of names at single blanks and gives each the same meaning. Because
    // symbol_index::add keeps the first entry for a name, the order of the calls below decides
    // when a name is listed twice.
    auto add = [&](const char *names, symbol_kind kind, const char *text, uint8_t arg = 0) {
      // names: one or more command names separated by spaces
      std::string_view all(names);
      size_t start = 0;
      while (start < all.size()) {
        size_t end = all.find(' ', start);
        if (end == std::string_view::npos)
          end = all.size();
        t.add(all.substr(start, end - start), symbol{kind, arg, text});
        start = end + 1;
      }
    };
    // Greek
    const char *lower[][2] = {
        {"alpha", "α"},    {"beta", "β"},       {"gamma", "γ"}, {"delta", "δ"},
        {"epsilon", "ϵ"},  {"varepsilon", "ε"}, {"zeta", "ζ"},  {"eta", "η"},
        {"theta", "θ"},    {"vartheta", "ϑ"},   {"iota", "ι"},  {"kappa", "κ"},
        {"varkappa", "ϰ"}, {"lambda", "λ"},     {"mu", "μ"},    {"nu", "ν"},
        {"xi", "ξ"},       {"omicron", "ο"},    {"pi", "π"},    {"varpi", "ϖ"},
        {"rho", "ρ"},      {"varrho", "ϱ"},     {"sigma", "σ"}, {"varsigma", "ς"},
        {"tau", "τ"},      {"upsilon", "υ"},    {"phi", "ϕ"},   {"varphi", "φ"},
        {"chi", "χ"},      {"psi", "ψ"},        {"omega", "ω"}, {"digamma", "ϝ"}};
    for (auto &g : lower)
      add(g[0], K_MI, g[1]);
    const char *upper[][2] = {
        {"Gamma", "Γ"},    {"Delta", "Δ"},    {"Theta", "Θ"},      {"Lambda", "Λ"},
        {"Xi", "Ξ"},       {"Pi", "Π"},       {"Sigma", "Σ"},      {"Upsilon", "Υ"},
        {"Phi", "Φ"},      {"Psi", "Ψ"},      {"Omega", "Ω"},      {"varGamma", "𝛤"},
        {"varDelta", "𝛥"}, {"varTheta", "𝛩"}, {"varLambda", "𝛬"},  {"varXi", "𝛯"},
        {"varPi", "𝛱"},    {"varSigma", "𝛴"}, {"varUpsilon", "𝛶"}, {"varPhi", "𝛷"},
        {"varPsi", "𝛹"},   {"varOmega", "𝛺"}};
    // The capitals whose names start with "var" are given as characters that are already slanted
    // and stay K_MI. The others are upright and become K_MI_NORMAL, which writes
    // mathvariant="normal".
    for (auto &g : upper)
      add(g[0], g[0][0] == 'v' ? K_MI : K_MI_NORMAL, g[1]);
    // Letter-like symbols
    add("infty", K_MI, "∞");
    add("partial", K_MI, "∂");
    add("nabla", K_MI_NORMAL, "∇");
    add("ell", K_MI, "ℓ");
    add("hbar hslash", K_MI, "ℏ");
    add("emptyset", K_MI_NORMAL, "∅");
    add("varnothing", K_MI_NORMAL, "⌀");
    add("Re", K_MI_NORMAL, "ℜ");
    add("Im", K_MI_NORMAL, "ℑ");
    add("aleph", K_MI_NORMAL, "ℵ");
    add("beth", K_MI_NORMAL, "ℶ");
    add("gimel", K_MI_NORMAL, "ℷ");
    add("wp", K_MI, "℘");
    add("imath", K_MI, "ı");
    add("jmath", K_MI, "ȷ");
    add("eth", K_MI, "ð");
    add("mho", K_MI_NORMAL, "℧");
    add("top", K_MI_NORMAL, "⊤");
    add("bot", K_MI_NORMAL, "⊥");
    add("angle", K_MI_NORMAL, "∠");
    add("measuredangle", K_MI_NORMAL, "∡");
    add("triangle", K_MI_NORMAL, "△");
    add("Box square", K_MI_NORMAL, "□");
    add("blacksquare", K_MI_NORMAL, "■");
    add("Diamond lozenge", K_MI_NORMAL, "◊");
    add("S", K_MI_NORMAL, "§");
    add("P", K_MI_NORMAL, "¶");
    add("checkmark", K_MI_NORMAL, "✓");
    add("sharp", K_MI_NORMAL, "♯");
    add("flat", K_MI_NORMAL, "♭");
    add("natural", K_MI_NORMAL, "♮");
    add("clubsuit", K_MI_NORMAL, "♣");
    add("diamondsuit", K_MI_NORMAL, "♢");
    add("heartsuit", K_MI_NORMAL, "♡");
    add("spadesuit", K_MI_NORMAL, "♠");
    add("complement", K_MI_NORMAL, "∁");
    add("degree", K_MI_NORMAL, "°");
    add("prime", K_MO, "′");
    add("backprime", K_MO, "‵");
    add("surd", K_MO, "√");
    add("dollar", K_MI_NORMAL, "$");
    add("pounds", K_MI_NORMAL, "£");
    add("copyright", K_MI_NORMAL, "©");
    // Operators and relations
    const char *ops[][2] = {{"le leq", "≤"},
                            {"ge geq", "≥"},
                            {"ne neq", "≠"},
                            {"leqslant", "⩽"},
                            {"geqslant", "⩾"},
                            {"leqq", "≦"},
                            {"geqq", "≧"},
                            {"ll", "≪"},
                            {"gg", "≫"},
                            {"lll", "⋘"},
                            {"ggg", "⋙"},
                            {"approx", "≈"},
                            {"approxeq", "≊"},
                            {"sim", "∼"},
                            {"simeq", "≃"},
                            {"cong", "≅"},
                            {"equiv", "≡"},
                            {"propto varpropto", "∝"},
                            {"doteq", "≐"},
                            {"doteqdot", "≑"},
                            {"prec", "≺"},
                            {"succ", "≻"},
                            {"preceq", "⪯"},
                            {"succeq", "⪰"},
                            {"subset", "⊂"},
                            {"supset", "⊃"},
                            {"subseteq", "⊆"},
                            {"supseteq", "⊇"},
                            {"subsetneq", "⊊"},
                            {"supsetneq", "⊋"},
                            {"nsubseteq", "⊈"},
                            {"nsupseteq", "⊉"},
                            {"sqsubset", "⊏"},
                            {"sqsupset", "⊐"},
                            {"sqsubseteq", "⊑"},
                            {"sqsupseteq", "⊒"},
                            {"in", "∈"},
                            {"ni owns", "∋"},
                            {"notin", "∉"},
                            {"mid", "∣"},
                            {"nmid", "∤"},
                            {"parallel", "∥"},
                            {"nparallel", "∦"},
                            {"perp", "⊥"},
                            {"models", "⊨"},
                            {"vdash", "⊢"},
                            {"dashv", "⊣"},
                            {"vDash", "⊨"},
                            {"asymp", "≍"},
                            {"lesssim", "≲"},
                            {"gtrsim", "≳"},
                            {"lessapprox", "⪅"},
                            {"gtrapprox", "⪆"},
                            {"lessgtr", "≶"},
                            {"gtrless", "≷"},
                            {"triangleq", "≜"},
                            {"coloneqq", "≔"},
                            {"eqqcolon", "≕"},
                            {"bowtie Join", "⋈"},
                            {"smile", "⌣"},
                            {"frown", "⌢"},
                            {"nleq", "≰"},
                            {"ngeq", "≱"},
                            {"nless", "≮"},
                            {"ngtr", "≯"},
                            {"nsim", "≁"},
                            {"ncong", "≇"},
                            {"lneq", "⪇"},
                            {"gneq", "⪈"},
                            {"lneqq", "≨"},
                            {"gneqq", "≩"},
                            {"backsim", "∽"},
                            {"therefore", "∴"},
                            {"because", "∵"},
                            {"pm", "±"},
                            {"mp", "∓"},
                            {"times", "×"},
                            {"div", "÷"},
                            {"cdot cdotp centerdot", "⋅"},
                            {"ast", "∗"},
                            {"star", "⋆"},
                            {"circ", "∘"},
                            {"bullet", "∙"},
                            {"cap", "∩"},
                            {"cup", "∪"},
                            {"setminus smallsetminus", "∖"},
                            {"wedge land", "∧"},
                            {"vee lor", "∨"},
                            {"oplus", "⊕"},
                            {"ominus", "⊖"},
                            {"otimes", "⊗"},
                            {"oslash", "⊘"},
                            {"odot", "⊙"},
                            {"circledast", "⊛"},
                            {"circledcirc", "⊚"},
                            {"uplus", "⊎"},
                            {"sqcap", "⊓"},
                            {"sqcup", "⊔"},
                            {"wr", "≀"},
                            {"amalg", "⨿"},
                            {"dagger", "†"},
                            {"ddagger", "‡"},
                            {"triangleleft", "◃"},
                            {"triangleright", "▹"},
                            {"bigtriangleup", "△"},
                            {"bigtriangledown", "▽"},
                            {"lhd vartriangleleft", "⊲"},
                            {"rhd vartriangleright", "⊳"},
                            {"unlhd trianglelefteq", "⊴"},
                            {"unrhd trianglerighteq", "⊵"},
                            {"diamond", "⋄"},
                            {"ltimes", "⋉"},
                            {"rtimes", "⋊"},
                            {"boxplus", "⊞"},
                            {"boxminus", "⊟"},
                            {"boxtimes", "⊠"},
                            {"boxdot", "⊡"},
                            {"intercal", "⊺"},
                            {"dotplus", "∔"},
                            {"neg lnot", "¬"},
                            {"forall", "∀"},
                            {"exists", "∃"},
                            {"nexists", "∄"},
                            {"colon", ":"},
                            {"ldots dots dotsc dotso mathellipsis", "…"},
                            {"cdots dotsb dotsm dotsi", "⋯"},
                            {"vdots", "⋮"},
                            {"ddots", "⋱"},
                            {"to rightarrow", "→"},
                            {"leftarrow gets", "←"},
                            {"Rightarrow", "⇒"},
                            {"Leftarrow", "⇐"},
                            {"leftrightarrow", "↔"},
                            {"Leftrightarrow", "⇔"},
                            {"iff Longleftrightarrow", "⟺"},
                            {"implies Longrightarrow", "⟹"},
                            {"impliedby Longleftarrow", "⟸"},
                            {"mapsto", "↦"},
                            {"longmapsto", "⟼"},
                            {"longrightarrow", "⟶"},
                            {"longleftarrow", "⟵"},
                            {"longleftrightarrow", "⟷"},
                            {"nearrow", "↗"},
                            {"searrow", "↘"},
                            {"swarrow", "↙"},
                            {"nwarrow", "↖"},
                            {"hookrightarrow", "↪"},
                            {"hookleftarrow", "↩"},
                            {"rightharpoonup", "⇀"},
                            {"rightharpoondown", "⇁"},
                            {"leftharpoonup", "↼"},
                            {"leftharpoondown", "↽"},
                            {"rightleftharpoons", "⇌"},
                            {"leftrightharpoons", "⇋"},
                            {"leadsto rightsquigarrow", "⇝"},
                            {"twoheadrightarrow", "↠"},
                            {"rightrightarrows", "⇉"},
                            {"leftleftarrows", "⇇"},
                            {"rightleftarrows", "⇄"},
                            {"leftrightarrows", "⇆"},
                            {"Rrightarrow", "⇛"},
                            {"curvearrowright", "↷"},
                            {"circlearrowright", "↻"},
                            {"nrightarrow", "↛"},
                            {"nleftarrow", "↚"},
                            {"nRightarrow", "⇏"},
                            {"nLeftrightarrow", "⇎"},
                            {"mapsfrom", "↤"},
                            {"Mapsto", "⤇"},
                            {"restriction upharpoonright", "↾"},
                            {"vartriangle", "△"},
                            {"blacktriangle", "▴"},
                            {"blacktriangleright", "▸"},
                            {"lozenge", "◊"},
                            {"between", "≬"},
                            {"pitchfork", "⋔"},
                            {"multimap", "⊸"},
                            {"Vdash", "⊩"},
                            {"Vvdash", "⊪"},
                            {"nvdash", "⊬"},
                            {"nvDash", "⊭"},
                            {"precsim", "≾"},
                            {"succsim", "≿"},
                            {"eqsim", "≂"},
                            {"ncong", "≇"},
                            {"subseteqq", "⫅"},
                            {"supseteqq", "⫆"},
                            {"Subset", "⋐"},
                            {"Supset", "⋑"},
                            {"Cap", "⋒"},
                            {"Cup", "⋓"},
                            {"curlyvee", "⋎"},
                            {"curlywedge", "⋏"},
                            {"barwedge", "⊼"},
                            {"veebar", "⊻"},
                            {"divideontimes", "⋇"},
                            {"lessdot", "⋖"},
                            {"gtrdot", "⋗"},
                            {"eqcirc", "≖"},
                            {"circeq", "≗"},
                            {"bumpeq", "≏"},
                            {"Bumpeq", "≎"},
                            {"thicksim", "∼"},
                            {"thickapprox", "≈"},
                            {"shortmid", "∣"},
                            {"shortparallel", "∥"},
                            {"vcentcolon", ":"},
                            {"ratio", "∶"}};
    for (auto &o : ops)
      add(o[0], K_MO, o[1]);
    // Names of this kind go through fence, which keeps them from stretching and notes whether they
    // open. The same entries serve \left, \right and \big, where delimiter takes only their text.
    const char *fences[][2] = {{"langle", "⟨"},
                               {"rangle", "⟩"},
                               {"lbrace {", "{"},
                               {"rbrace }", "}"},
                               {"lvert vert", "|"},
                               {"rvert", "|"},
                               {"lVert rVert Vert |", "‖"},
                               {"lfloor", "⌊"},
                               {"rfloor", "⌋"},
                               {"lceil", "⌈"},
                               {"rceil", "⌉"},
                               {"lbrack", "["},
                               {"rbrack", "]"},
                               {"backslash", "\\"},
                               {"uparrow", "↑"},
                               {"downarrow", "↓"},
                               {"Uparrow", "⇑"},
                               {"Downarrow", "⇓"},
                               {"updownarrow", "↕"},
                               {"Updownarrow", "⇕"},
                               {"llbracket", "⟦"},
                               {"rrbracket", "⟧"},
                               {"lgroup", "⟮"},
                               {"rgroup", "⟯"},
                               {"ulcorner", "⌜"},
                               {"urcorner", "⌝"},
                               {"llcorner", "⌞"},
                               {"lrcorner", "⌟"}};
    for (auto &f : fences)
      add(f[0], K_MO_FENCE, f[1]);
    // Escaped characters
    add("#", K_MI_NORMAL, "#");
    add("%", K_MI_NORMAL, "%");
    add("&", K_MO, "&");
    add("_", K_MI_NORMAL, "_");
    add("$", K_MI_NORMAL, "$");
    // Big operators
    const char *bigops[][2] = {{"sum", "∑"},       {"prod", "∏"},     {"coprod", "∐"},
                               {"bigcup", "⋃"},    {"bigcap", "⋂"},   {"bigoplus", "⨁"},
                               {"bigotimes", "⨂"}, {"bigodot", "⨀"},  {"bigvee", "⋁"},
                               {"bigwedge", "⋀"},  {"bigsqcup", "⨆"}, {"biguplus", "⨄"}};
    for (auto &b : bigops)
      add(b[0], K_BIGOP, b[1]);
    const char *ints[][2] = {{"int", "∫"},    {"iint", "∬"},  {"iiint", "∭"},
                             {"iiiint", "⨌"}, {"oint", "∮"},  {"oiint", "∯"},
                             {"oiiint", "∰"}, {"intop", "∫"}, {"smallint", "∫"}};
    for (auto &i : ints)
      add(i[0], K_INTOP, i[1]);
    // No text is stored for these: command writes the name itself as it stands in the TeX, so the
    // spelling of the command is what the reader sees.
    add("sin cos tan cot sec csc arcsin arccos arctan arccot sinh cosh tanh coth sech csch "
        "log ln lg exp ker dim hom arg deg",
        K_FUNC, nullptr);
    // These differ from the group above in N_LIMITS_DISPLAY: in display style \max_x sets x below
    // the name, while \sin_x would set it beside.
    add("lim max min sup inf det Pr gcd limsup liminf", K_FUNC_LIMITS, nullptr);
    // Spacing, in eighteenths of an em
    add(",", K_SPACE, nullptr, 3);
    add("thinspace", K_SPACE, nullptr, 3);
    add(": > medspace", K_SPACE, nullptr, 4);
    add("; thickspace", K_SPACE, nullptr, 5);
    add("enspace", K_SPACE, nullptr, 9);
    add("quad", K_SPACE, nullptr, 18);
    add("qquad", K_SPACE, nullptr, 36);
    // Added without the helper, which splits its names at blanks and could not pass a name that is
    // itself a blank. It is the command written as a backslash and a space, and 6 eighteenths make
    // a third of an em.
    t.add(" ", symbol{K_SPACE, 6, nullptr});
    add("/", K_IGNORE, nullptr);
    // Negative spaces are dropped, as length_space does with a negative \kern or \hspace; the
    // formula is then set slightly wider than TeX would.
    add("! negthinspace negmedspace negthickspace", K_IGNORE, nullptr);
    // Accents
    add("hat", K_ACCENT, "^");
    add("widehat", K_WIDEACCENT, "^");
    add("check", K_ACCENT, "ˇ");
    add("widecheck", K_WIDEACCENT, "ˇ");
    add("tilde", K_ACCENT, "~");
    add("widetilde", K_WIDEACCENT, "~");
    add("bar", K_ACCENT, "‾");
    add("overline", K_WIDEACCENT, "‾");
    add("vec", K_ACCENT, "→");
    add("overrightarrow", K_WIDEACCENT, "→");
    add("overleftarrow", K_WIDEACCENT, "←");
    add("overleftrightarrow", K_WIDEACCENT, "↔");
    add("dot", K_ACCENT, "˙");
    add("ddot", K_ACCENT, "¨");
    add("dddot", K_ACCENT, "⃛");
    add("acute", K_ACCENT, "´");
    add("grave", K_ACCENT, "`");
    add("breve", K_ACCENT, "˘");
    add("mathring", K_ACCENT, "˚");
    add("underline", K_UNDERACCENT, "_");
    add("underrightarrow", K_UNDERACCENT, "→");
    add("underleftarrow", K_UNDERACCENT, "←");
    add("overbrace", K_OVERBRACE, "⏞");
    add("underbrace", K_UNDERBRACE, "⏟");
    add("overparen", K_OVERBRACE, "⏜");
    add("underparen", K_UNDERBRACE, "⏝");
    add("overbracket", K_OVERBRACE, "⎴");
    add("underbracket", K_UNDERBRACE, "⎵");
    // Fonts
    add("mathrm mathup textup", K_FONT, nullptr, FONT_RM);
    add("mathbf", K_FONT, nullptr, FONT_BF);
    add("mathit", K_FONT, nullptr, FONT_IT);
    add("boldsymbol bm pmb mathbfit", K_FONT, nullptr, FONT_BI);
    add("mathcal mathscr", K_FONT, nullptr, FONT_CAL);
    add("mathfrak", K_FONT, nullptr, FONT_FRAK);
    add("mathbb Bbb", K_FONT, nullptr, FONT_BB);
    add("mathsf", K_FONT, nullptr, FONT_SF);
    add("mathtt", K_FONT, nullptr, FONT_TT);
    add("mathnormal", K_FONT, nullptr, FONT_DEFAULT);
    // The old font switches act on the rest of the group they stand in, unlike \mathbf and its
    // kin, which take one argument. command therefore opens an implicit frame for them.
    add("rm", K_OLDFONT, nullptr, FONT_RM);
    add("bf", K_OLDFONT, nullptr, FONT_BF);
    add("it", K_OLDFONT, nullptr, FONT_IT);
    add("cal", K_OLDFONT, nullptr, FONT_CAL);
    add("sf", K_OLDFONT, nullptr, FONT_SF);
    add("tt", K_OLDFONT, nullptr, FONT_TT);
    add("text textrm textnormal mbox hbox mathrm_text", K_TEXT, nullptr, FONT_DEFAULT);
    add("textbf", K_TEXT, nullptr, FONT_BF);
    add("textit textsl emph", K_TEXT, nullptr, FONT_IT);
    add("textsf", K_TEXT, nullptr, FONT_SF);
    add("texttt", K_TEXT, nullptr, FONT_TT);
    // Ignored
    add("tiny scriptsize footnotesize small normalsize large Large LARGE huge Huge", K_IGNORE,
        nullptr);
    add("displaylimits nobreak allowbreak relax mathstrut strut nonscript hfill hfil "
        "protect",
        K_IGNORE, nullptr);
    // The colour name is read and thrown away, so that "red" in \color{red} does not appear as
    // three letters; what follows keeps its ordinary colour.
    add("color", K_IGNORE_ARG, nullptr);
    // Structure
    struct {
      const char *names;
      special_id id;
    } specials[] = {{"frac", S_FRAC},
                    {"dfrac", S_DFRAC},
                    {"tfrac", S_TFRAC},
                    {"cfrac", S_CFRAC},
                    {"binom", S_BINOM},
                    {"dbinom", S_DBINOM},
                    {"tbinom", S_TBINOM},
                    {"sqrt", S_SQRT},
                    {"left", S_LEFT},
                    {"right", S_RIGHT},
                    {"middle", S_MIDDLE},
                    {"begin", S_BEGIN},
                    {"end", S_END},
                    {"over", S_OVER},
                    {"choose", S_CHOOSE},
                    {"atop", S_ATOP},
                    {"limits", S_LIMITS},
                    {"nolimits", S_NOLIMITS},
                    {"displaystyle", S_DISPLAYSTYLE},
                    {"textstyle", S_TEXTSTYLE},
                    {"scriptstyle", S_SCRIPTSTYLE},
                    {"scriptscriptstyle", S_SCRIPTSCRIPTSTYLE},
                    {"operatorname", S_OPERATORNAME},
                    {"mathop", S_MATHOP},
                    {"mathbin mathrel mathord mathopen mathclose mathpunct mathinner", S_MATHCLASS},
                    {"overset", S_OVERSET},
                    {"underset", S_UNDERSET},
                    {"stackrel", S_STACKREL},
                    {"not", S_NOT},
                    {"phantom hphantom vphantom", S_PHANTOM},
                    {"smash llap rlap clap mathllap mathrlap mathclap", S_SMASH},
                    {"tag", S_TAG},
                    {"label", S_LABEL},
                    {"nonumber notag", S_NONUMBER},
                    {"hspace mspace", S_HSPACE},
                    {"kern mkern mskip hskip", S_KERN},
                    {"\\ cr newline", S_NEWLINE},
                    {"hline hdashline midrule toprule bottomrule", S_HLINE},
                    {"pmod", S_PMOD},
                    {"bmod", S_BMOD},
                    {"mod", S_MOD},
                    {"xrightarrow", S_XRIGHTARROW},
                    {"xleftarrow", S_XLEFTARROW},
                    {"textcolor", S_TEXTCOLOR},
                    {"substack", S_SUBSTACK}};
    for (auto &s : specials)
      add(s.names, K_SPECIAL, nullptr, s.id);
    const char *bigs[][2] = {
        {"big bigl bigr bigm",
         "stretchy=\"true\" symmetric=\"true\" minsize=\"1.2em\" maxsize=\"1.2em\""},
        {"Big Bigl Bigr Bigm",
         "stretchy=\"true\" symmetric=\"true\" minsize=\"1.623em\" maxsize=\"1.623em\""},
        {"bigg biggl biggr biggm",
         "stretchy=\"true\" symmetric=\"true\" minsize=\"2.047em\" maxsize=\"2.047em\""},
        {"Bigg Biggl Biggr Biggm",
         "stretchy=\"true\" symmetric=\"true\" minsize=\"2.470em\" maxsize=\"2.470em\""}};
    // Here text is not a character but the attribute string for the delimiter, and special hands
    // it to token_copy. One S_BIG case thus serves sixteen commands in four sizes.
    for (int i = 0; i < 4; i++)
      add(bigs[i][0], K_SPECIAL, bigs[i][1], S_BIG);
    return t;
  }();
  return table;
}

// Takes a code point that is already known to be valid and adds one to four bytes. U+2212, for
// example, becomes E2 88 92: the top four bits, then two groups of six.
void put_utf8(std::string &out, uint32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Length of the UTF-8 character at s[i], 0 when it is not valid or is a
// character XML does not allow.
size_t utf8_length(std::string_view s, size_t i, uint32_t *code) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) {
    *code = c;
    if (c < 0x20 && c != '\t' && c != '\n' && c != '\r')
      return 0;
    return 1;
  }
  // A continuation byte (80 to BF) cannot start a character and gives n = 0. The length is
  // compared with the end of the text before any following byte is read.
  size_t n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 0;
  if (n == 0 || c > 0xF4 || i + n > s.size())
    return 0;
  // The mask keeps the payload bits of the lead byte: 1F for two bytes, 0F for three, 07 for four.
  uint32_t v = c & (0x3F >> (n - 1));
  for (size_t k = 1; k < n; k++) {
    unsigned char d = static_cast<unsigned char>(s[i + k]);
    if ((d & 0xC0) != 0x80)
      return 0;
    v = (v << 6) | (d & 0x3F);
  }
  // Refuses overlong forms, surrogates, codes past U+10FFFF and the two noncharacters that XML
  // excludes. C0 AF, for example, decodes to 2F, which is below 80 and should have taken one byte.
  if ((n == 2 && v < 0x80) || (n == 3 && v < 0x800) || (n == 4 && v < 0x10000) || v > 0x10FFFF ||
      (v >= 0xD800 && v <= 0xDFFF) || v == 0xFFFE || v == 0xFFFF)
    return 0;
  *code = v;
  return n;
}

bool valid_xml_text(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    // Printable ASCII needs no decoding and is passed at once. Tabs, line ends, other control
    // characters and bytes beyond ASCII go through utf8_length, which decides on them.
    if (c >= 0x20 && c < 0x80) {
      i++;
      continue;
    }
    uint32_t code;
    size_t n = utf8_length(s, i, &code);
    if (n == 0)
      return false;
    i += n;
  }
  return true;
}

// The Unicode mathematical alphanumeric for c in font, or c.
uint32_t styled(uint32_t c, font_id font) {
  // Each table holds the code of the first letter or digit of an alphabet, indexed by font_id, and
  // the character's offset is added: B in FONT_BF is 0x1D400 + 1. The zeros of the first two fonts
  // are never used as a start, because those fonts return before the tables are read.
  static const uint32_t upper[] = {0,       0,       0x1D400, 0x1D434, 0x1D468, 0x1D49C,
                                   0x1D504, 0x1D538, 0x1D5A0, 0x1D5D4, 0x1D670};
  static const uint32_t lower[] = {0,       0,       0x1D41A, 0x1D44E, 0x1D482, 0x1D4B6,
                                   0x1D51E, 0x1D552, 0x1D5BA, 0x1D5EE, 0x1D68A};
  // Zero means that the font has no digits of its own; the digit is then returned unchanged.
  static const uint32_t digit[] = {0, 0,       0x1D7CE, 0,       0x1D7CE, 0,
                                   0, 0x1D7D8, 0x1D7E2, 0x1D7EC, 0x1D7F6};
  if (font == FONT_DEFAULT || font == FONT_RM)
    return c;
  if (c >= 'A' && c <= 'Z') {
    if (font == FONT_CAL) {
      // Unicode had these letters before the mathematical alphabets were added and left their
      // places there unassigned. Without the exceptions, the offset would give codes that stand
      // for no character.
      switch (c) {
      case 'B': return 0x212C;
      case 'E': return 0x2130;
      case 'F': return 0x2131;
      case 'H': return 0x210B;
      case 'I': return 0x2110;
      case 'L': return 0x2112;
      case 'M': return 0x2133;
      case 'R': return 0x211B;
      }
    } else if (font == FONT_FRAK) {
      switch (c) {
      case 'C': return 0x212D;
      case 'H': return 0x210C;
      case 'I': return 0x2111;
      case 'R': return 0x211C;
      case 'Z': return 0x2128;
      }
    } else if (font == FONT_BB) {
      switch (c) {
      case 'C': return 0x2102;
      case 'H': return 0x210D;
      case 'N': return 0x2115;
      case 'P': return 0x2119;
      case 'Q': return 0x211A;
      case 'R': return 0x211D;
      case 'Z': return 0x2124;
      }
    }
    return upper[font] + (c - 'A');
  }
  if (c >= 'a' && c <= 'z') {
    // The italic h is the same kind of gap: Unicode has it as the Planck constant, U+210E.
    if (font == FONT_IT && c == 'h')
      return 0x210E;
    if (font == FONT_CAL) {
      switch (c) {
      case 'e': return 0x212F;
      case 'g': return 0x210A;
      case 'o': return 0x2134;
      }
    }
    return lower[font] + (c - 'a');
  }
  if (c >= '0' && c <= '9')
    return digit[font] ? digit[font] + (c - '0') : c;
  if (font == FONT_BF || font == FONT_BI || font == FONT_IT) {
    // Start of the Greek capitals in the bold, bold italic and italic alphabets. The small letters
    // begin 26 places later, so alpha (0x3B1) in FONT_BF is 0x1D6A8 + 26 = 0x1D6C2.
    uint32_t up = font == FONT_BF ? 0x1D6A8 : font == FONT_BI ? 0x1D71C : 0x1D6E2;
    // 0x3A2 is a hole in the Greek block, between rho and sigma, and has no character to restyle.
    if (c >= 0x391 && c <= 0x3A9 && c != 0x3A2)
      return up + (c - 0x391);
    if (c >= 0x3B1 && c <= 0x3C9)
      return up + 26 + (c - 0x3B1);
    static const uint32_t extra[] = {0x2207, 0x2202, 0x3F5, 0x3D1, 0x3F0, 0x3D5, 0x3F1, 0x3D6};
    for (int k = 0; k < 8; k++)
      if (c == extra[k])
        return k == 0 ? up + 25 : up + 26 + 25 + k;
  }
  return c;
}

bool is_letter(char c) { return static_cast<unsigned char>((c | 0x20) - 'a') < 26; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

} // namespace

struct tex_macro {
  int nargs = 0;
  // The first argument is then optional and given in brackets; it still counts as one of nargs and
  // fills #1.
  bool has_default = false;
  // \let to a command or a character that is not a macro: body is that
  // token, written as it is and never expanded again, so that
  // \let\oldsqrt\sqrt keeps meaning \sqrt when \sqrt is redefined.
  bool token = false;
  std::string default_arg, body;
};

// The comparator std::less<> lets needs_expansion look up a string_view without first making a
// string. Both allowances belong to the document, so they last from one formula to the next and
// are shared by all expansions in it.
struct tex_macro_table {
  std::map<std::string, tex_macro, std::less<>> map;
  size_t bytes_left = document_expansion_room; // of the document's expansion
  size_t expansions_left = document_expansions;
};

namespace {

// Reads TeX from a stack of texts, so that a macro's expansion is read before
// the rest of the text that called it.
class expander {
public:
  // The source becomes the bottom frame, as a view that is not copied; the text must stay alive as
  // long as the expander. It has no string of its own, unlike the frames that hold macro bodies.
  expander(std::string_view source, tex_macro_table &macros)
      : macros_(macros), limit_(std::max(min_expansion_room, source.size() * expansion_factor)) {
    inputs_.push_back({std::string(), source, 0});
  }

  // false when the formula must fall back: a malformed definition or a
  // runaway expansion.
  bool run(std::string &out) {
    // Copies the source to out, carries out definitions where they stand, and puts each macro's
    // body on top of the input stack. The body is then read like the source, so macros inside it
    // are expanded in turn, and a definition affects only what is read after it.
    for (;;) {
      int c = get();
      if (c < 0)
        return true;
      // Checked once per round, before anything more is written, so out can pass the limit by no
      // more than one round adds.
      if (out.size() > limit_)
        return false;
      if (c == '%') {
        // A comment runs to the end of its line and takes the line end with it. The blank put in
        // its place keeps a command before it apart from a letter after it.
        while ((c = get()) >= 0 && c != '\n')
          ;
        out += ' ';
        continue;
      }
      if (c != '\\') {
        out += static_cast<char>(c);
        continue;
      }
      std::string name = read_name();
      // A backslash at the very end of the input has no name. It is copied as it is, and the
      // parser then refuses the formula for it.
      if (name.empty()) {
        out += '\\';
        continue;
      }
      if (name == "newcommand" || name == "renewcommand" || name == "providecommand") {
        if (!define_newcommand(name == "providecommand"))
          return false;
        continue;
      }
      if (name == "def" || name == "gdef") {
        if (!define_def())
          return false;
        continue;
      }
      if (name == "DeclareMathOperator") {
        if (!define_operator())
          return false;
        continue;
      }
      if (name == "let") {
        if (!define_let())
          return false;
        continue;
      }
      auto found = macros_.map.find(name);
      if (found == macros_.map.end()) {
        out += '\\';
        out += name;
        // A control word swallows the blanks after it; keep one so that
        // "\alpha x" does not become "\alphax" when a macro body follows.
        if (is_letter(name[0]) && is_space_next())
          out += ' ';
        continue;
      }
      // A macro that calls itself stops at the depth check: each body ends in a blank that is
      // still unread when the inner call is met, so its frame stays and the stack grows by one per
      // call up to max_frames. Wide rather than deep expansion is stopped by the two counters.
      if (++expansions_ > max_expansions || inputs_.size() > max_frames ||
          macros_.expansions_left == 0)
        return false;
      macros_.expansions_left--;
      const tex_macro &macro = found->second;
      if (macro.token) {
        out += macro.body;
        // back() needs a body that is not empty; define_let sees to it by storing a character or a
        // backslash with a name. A body that ends in a letter gets a blank, so that it cannot
        // merge with a letter that follows.
        if (is_letter(macro.body.back()))
          out += ' ';
        continue;
      }
      // Arguments are read as raw text and put into the body before any of it is expanded, so
      // macros inside an argument are expanded only when the finished body is read again.
      std::string args[9];
      int first = 0;
      if (macro.has_default) {
        skip_spaces();
        // With \newcommand{\v}[2][n]{#1_#2}, the call \v{x} finds no bracket, so the first
        // argument is the default n, the second is x, and the body reads n_x. \v[m]{x} gives m_x.
        if (peek() == '[') {
          get();
          if (!read_until_bracket(args[0]))
            return false;
        } else {
          args[0] = macro.default_arg;
        }
        first = 1;
      }
      for (int i = first; i < macro.nargs; i++)
        if (!read_argument(args[i]))
          return false;
      std::string body;
      const std::string &b = macro.body;
      // Only the macro's own body is searched for parameters, not the arguments pasted in, so a #
      // inside an argument stays as it is. A doubled ## gives one #, and a number above nargs
      // refuses the formula.
      for (size_t i = 0; i < b.size(); i++) {
        if (b[i] == '#' && i + 1 < b.size() && b[i + 1] >= '1' && b[i + 1] <= '9') {
          int k = b[i + 1] - '1';
          if (k >= macro.nargs)
            return false;
          body += args[k];
          i++;
        } else if (b[i] == '#' && i + 1 < b.size() && b[i + 1] == '#') {
          body += '#';
          i++;
        } else {
          body += b[i];
        }
      }
      // Three limits meet here: one body against the formula's limit, the sum of all bodies
      // against twice that limit, and the body against what the document has left. The sum is
      // needed because many small bodies can add up without out itself growing.
      total_ += body.size();
      if (body.size() > limit_ || total_ > 2 * limit_ || body.size() > macros_.bytes_left)
        return false;
      macros_.bytes_left -= body.size();
      // A body ending in a control word must not run into the next letter.
      body += ' ';
      inputs_.push_back({std::move(body), std::string_view(), 0});
      // The view can be taken only now: a short string keeps its bytes inside the object, so one
      // taken before the move into the deque would point at the old place.
      inputs_.back().view = inputs_.back().owned;
    }
  }

  // The source starts with a definition command: reads it and tells
  // whether it read whole; read is the bytes looked at either way.
  bool define_first(size_t *read) {
    *read = 0;
    if (get() != '\\')
      return false;
    std::string name = read_name();
    bool ok = name == "newcommand" || name == "renewcommand" ? define_newcommand(false)
              : name == "providecommand"                     ? define_newcommand(true)
              : name == "def" || name == "gdef"              ? define_def()
              : name == "DeclareMathOperator"                ? define_operator()
              : name == "let"                                ? define_let()
                                                             : false;
    *read = inputs_.empty() ? 0 : inputs_[0].pos;
    // Reading a definition pushes no frame, so the source is the one frame left and its position
    // is the count of bytes read. learn uses that count to go on behind the definition and to
    // charge its budget.
    return ok && inputs_.size() == 1;
  }

private:
  struct input {
    std::string owned;
    std::string_view view;
    size_t pos;
  };

  int peek() {
    // Frames that are read out are dropped here, so callers see one continuous text. The source's
    // frame is kept even at its end, because define_first still reads its position.
    while (!inputs_.empty()) {
      input &in = inputs_.back();
      if (in.pos < in.view.size())
        return static_cast<unsigned char>(in.view[in.pos]);
      if (inputs_.size() == 1)
        return -1;
      inputs_.pop_back();
    }
    return -1;
  }
  int get() {
    int c = peek();
    if (c >= 0)
      inputs_.back().pos++;
    return c;
  }
  bool is_space_next() {
    int c = peek();
    return c >= 0 && is_space(static_cast<char>(c));
  }
  void skip_spaces() {
    int c;
    while ((c = peek()) >= 0 && is_space(static_cast<char>(c)))
      get();
  }
  // After a backslash: a control word, or one character (empty at the end).
  std::string read_name() {
    std::string name;
    int c = peek();
    if (c < 0)
      return name;
    if (is_letter(static_cast<char>(c))) {
      // peek may drop a finished body in the middle of this loop and go on in the text below. The
      // blank that run adds to each body is what keeps a name from being joined across that
      // border.
      while ((c = peek()) >= 0 && is_letter(static_cast<char>(c)))
        name += static_cast<char>(get());
    } else {
      name += static_cast<char>(get());
    }
    return name;
  }
  // A brace group's content, or one token.
  bool read_argument(std::string &arg) {
    // The braces of a group are taken off: \sq{ab} passes ab. Without braces the argument is one
    // command with its backslash, or one character, for which the UTF-8 continuation bytes are
    // collected too. A closing brace here means that the enclosing group ended before the argument
    // came.
    skip_spaces();
    int c = get();
    if (c < 0)
      return false;
    if (c == '{')
      return read_group(arg);
    if (c == '}')
      return false;
    if (c == '\\') {
      arg = "\\" + read_name();
      return true;
    }
    arg = static_cast<char>(c);
    while ((c = peek()) >= 0 && (c & 0xC0) == 0x80)
      arg += static_cast<char>(get());
    return true;
  }
  // Called after the opening brace has been read. Inner braces are kept and counted and the last
  // one is dropped. A backslash is copied together with the character after it, so that \{ and \}
  // do not change the depth.
  bool read_group(std::string &arg) {
    int depth = 1;
    for (;;) {
      int c = get();
      if (c < 0 || arg.size() > limit_)
        return false;
      if (c == '\\') {
        arg += '\\';
        c = get();
        if (c < 0)
          return false;
        arg += static_cast<char>(c);
        continue;
      }
      if (c == '{')
        depth++;
      else if (c == '}' && --depth == 0)
        return true;
      arg += static_cast<char>(c);
    }
  }
  // A closing bracket inside braces does not end the text: from "{]}]" it takes "{]}". The opening
  // bracket has already been read by the caller.
  bool read_until_bracket(std::string &arg) {
    int depth = 0;
    for (;;) {
      int c = get();
      if (c < 0 || arg.size() > limit_)
        return false;
      if (c == '{')
        depth++;
      else if (c == '}')
        depth--;
      else if (c == ']' && depth == 0)
        return true;
      arg += static_cast<char>(c);
    }
  }
  // Accepts both \name and {\name}, with blanks inside the braces, and returns the name without
  // its backslash. A brace that opens must also close right after the name.
  bool read_macro_name(std::string &name) {
    skip_spaces();
    bool braced = peek() == '{';
    if (braced) {
      get();
      skip_spaces();
    }
    if (get() != '\\')
      return false;
    name = read_name();
    if (name.empty())
      return false;
    if (braced) {
      skip_spaces();
      if (get() != '}')
        return false;
    }
    return true;
  }
  // \newcommand and \renewcommand are treated alike and replace an earlier macro of that name. The
  // star is read and has no effect.
  bool define_newcommand(bool provide) {
    skip_spaces();
    if (peek() == '*')
      get();
    std::string name;
    if (!read_macro_name(name))
      return false;
    tex_macro macro;
    skip_spaces();
    if (peek() == '[') {
      get();
      std::string count;
      // The count must be a single digit; "[10]" or an empty bracket makes the definition fail.
      if (!read_until_bracket(count) || count.size() != 1 || count[0] < '0' || count[0] > '9')
        return false;
      macro.nargs = count[0] - '0';
      skip_spaces();
      if (peek() == '[') {
        get();
        // A default value needs at least one argument to stand for, so a count of zero with a
        // default is refused.
        if (!read_until_bracket(macro.default_arg) || macro.nargs == 0)
          return false;
        macro.has_default = true;
      }
    }
    if (!read_argument(macro.body))
      return false;
    // The definition is read to its end even when \providecommand will not use it, so that its
    // body does not remain in the text as part of the formula.
    if (provide && macros_.map.count(name))
      return true;
    macros_.map[name] = std::move(macro);
    return true;
  }
  bool define_def() {
    if (get() != '\\')
      return false;
    std::string name = read_name();
    if (name.empty())
      return false;
    tex_macro macro;
    // Only undelimited parameters: #1#2…
    for (;;) {
      int c = peek();
      if (c == '#') {
        get();
        if (get() != '1' + macro.nargs)
          return false;
        macro.nargs++;
      } else if (c == '{') {
        break;
      } else {
        return false;
      }
    }
    get();
    if (!read_group(macro.body))
      return false;
    macros_.map[name] = std::move(macro);
    return true;
  }
  // The operator becomes an ordinary macro over \operatorname, so the parser needs no case of its
  // own: \DeclareMathOperator{\Tr}{Tr} makes \Tr stand for \operatorname{Tr}. The star is carried
  // over and sets scripts below the name in display style.
  bool define_operator() {
    skip_spaces();
    bool star = peek() == '*';
    if (star)
      get();
    std::string name, text;
    if (!read_macro_name(name) || !read_argument(text))
      return false;
    tex_macro macro;
    macro.body = (star ? "\\operatorname*{" : "\\operatorname{") + text + "}";
    macros_.map[name] = std::move(macro);
    return true;
  }
  // \let\name\other, \let\name=\other or \let\name=x: \name means what
  // \other means now (a macro is copied), or the character x.
  bool define_let() {
    std::string name;
    if (!read_macro_name(name))
      return false;
    skip_spaces();
    if (peek() == '=') {
      get();
      skip_spaces();
    }
    int c = get();
    // Braces, # and % cannot be given a second name this way: copied as a plain token, they would
    // upset the grouping or the parameters of the text they land in.
    if (c < 0 || c == '{' || c == '}' || c == '#' || c == '%')
      return false;
    tex_macro macro;
    macro.token = true;
    if (c == '\\') {
      std::string other = read_name();
      if (other.empty())
        return false;
      auto found = macros_.map.find(other);
      if (found != macros_.map.end()) {
        // The copy fixes the meaning of this moment. After \let\old\new, giving \new another body
        // leaves \old as it was.
        tex_macro copy = found->second;
        macros_.map[name] = std::move(copy);
        return true;
      }
      // A name bound to itself, with no macro behind it, already means what it should, so nothing
      // is stored.
      if (other == name)
        return true;
      macro.body = "\\" + other;
    } else {
      macro.body = static_cast<char>(c);
      while ((c = peek()) >= 0 && (c & 0xC0) == 0x80)
        macro.body += static_cast<char>(get());
    }
    macros_.map[name] = std::move(macro);
    return true;
  }

  tex_macro_table &macros_;
  // A deque, so that pushing a frame moves none below it: each frame's view
  // may point into its own string's inline buffer.
  std::deque<input> inputs_;
  size_t limit_;
  int expansions_ = 0;
  size_t total_ = 0;
};

bool is_definition(std::string_view name) {
  return name == "newcommand" || name == "renewcommand" || name == "providecommand" ||
         name == "def" || name == "gdef" || name == "DeclareMathOperator" || name == "let";
}

// Whether tex defines a macro or uses one of macros: most formulas do
// neither and are parsed as they are.
bool needs_expansion(std::string_view tex, const tex_macro_table &macros) {
  const char *p = tex.data(), *end = p + tex.size();
  while ((p = static_cast<const char *>(std::memchr(p, '\\', static_cast<size_t>(end - p))))) {
    const char *word = ++p;
    while (p < end && is_letter(*p))
      p++;
    std::string_view name(word, static_cast<size_t>(p - word));
    // A backslash before a character that is no letter is passed as a pair. Otherwise the second
    // backslash of a line break would be taken for the start of a command, and "\\def" would look
    // like a definition.
    if (name.empty()) {
      if (p < end)
        p++;
      continue;
    }
    if (is_definition(name))
      return true;
    if (!macros.map.empty() && macros.map.find(name) != macros.map.end())
      return true;
  }
  return false;
}

// Each construct that is still open has a frame. F_CMD counts arguments and has no row; all the
// other kinds are containers that collect items in an mrow. F_IMPLICIT has no closing token of its
// own and ends with the container around it.
enum frame_kind : uint8_t {
  F_ROOT,
  F_GROUP,
  F_OPT,
  F_LEFT,
  F_ENV,
  F_IMPLICIT,
  F_CMD,
  F_TEXT,
  F_TEXTMATH
};

// What a command frame builds once its arguments are read.
enum build_id : uint8_t {
  B_FRAC,
  B_DFRAC,
  B_TFRAC,
  B_BINOM,
  B_DBINOM,
  B_TBINOM,
  B_SQRT,
  B_FONT,
  B_ACCENT,
  B_WIDEACCENT,
  B_UNDERACCENT,
  B_OVERBRACE,
  B_UNDERBRACE,
  B_SUP,
  B_SUB,
  B_OVERSET,
  B_UNDERSET,
  B_MATHOP,
  B_PHANTOM,
  B_SMASH,
  B_PMOD,
  B_MOD,
  B_XARROW,
  B_PASS,
  B_CFRAC
};

// \bf and \displaystyle wrap what follows them, whereas I_OVER, I_CHOOSE and I_ATOP also take what
// came before them, as the numerator.
enum implicit_id : uint8_t { I_STYLE, I_FONT, I_OVER, I_CHOOSE, I_ATOP };

// Picks the delimiters and column alignment of a table. E_ROOT stands for the formula itself,
// which turns into a table when a line break occurs outside any environment.
enum env_id : uint8_t {
  E_MATRIX,
  E_PMATRIX,
  E_BMATRIX,
  E_BBMATRIX,
  E_VMATRIX,
  E_VVMATRIX,
  E_CASES,
  E_RCASES,
  E_ALIGN,
  E_GATHER,
  E_ARRAY,
  E_SUBSTACK,
  E_ROOT
};

struct frame {
  frame_kind kind = F_ROOT;
  font_id font = FONT_DEFAULT;
  bool display = false; // display style: big operators take limits above and below
  uint8_t sub = 0;      // build_id, implicit_id or env_id
  // Both wait for the next item: pending_func asks for an application sign before it, and
  // pending_not for the negated form of the next operator.
  bool pending_func = false, pending_not = false;
  uint8_t base_flags = 0;
  bool has_tag = false;
  int row = -1; // the container's mrow, or a command frame's first argument list
  // Must equal the number of children of row. container_result and close_group decide by it
  // whether a group is its only item or a row of several.
  int count = 0;
  // A command frame is built as soon as have reaches need. The arguments are stored in the order
  // read, which is not always the order MathML wants.
  int need = 0, have = 0;
  int args[3] = {-1, -1, -1};
  // The node of an optional bracket argument, such as the 3 of \sqrt[3]{x}. It is set when the
  // bracket closes, before the braced argument arrives.
  int opt = -1;
  // Used by the frame of ^ or _ alone: the base taken from the row, and a script that the base
  // already had and that has to be put back with the new one.
  int base = -1, sup = -1, subscript = -1;
  // Tables
  int table = -1, tr = -1, column = 0;
  int tag = -1;                    // the mtext of a \tag
  const char *text = nullptr;      // an accent's character, an arrow, a style attribute
  std::string_view columns;        // array's column letters
  size_t text_end = 0, resume = 0; // a text's end, and where the math goes on after it
};

// A frame with nothing set, copied whole to open one.
constexpr frame blank_frame{};

// The buffers of a parse, kept from one formula to the next.
struct parse_space {
  std::vector<node> nodes;
  std::string arena;
  std::vector<frame> frames;
  std::vector<int> stack;
  // The MathML of the last formula, written in place: room that is never
  // filled before it is written.
  std::unique_ptr<char[]> text;
  size_t text_room = 0, text_len = 0;
};

class parser {
public:
  // The node vector is not cleared: its elements are reused from the last formula, used_ starts at
  // zero, and a node's fields are reset when it is taken. The TeX must outlive the tree, since
  // tokens point into it.
  parser(std::string_view tex, bool display, parse_space &space)
      : store_(space.nodes), nodes_(space.nodes.data()), room_(space.nodes.size()),
        arena_(space.arena), tex_(tex), display_(display), frames_(space.frames) {
    arena_.clear();
    frames_.clear();
  }

  // The root node, or -1.
  int parse() {
    // The formula's own frame is the bottom of the stack and is never popped, so top() is valid
    // throughout the parse.
    int row = new_node(T_MROW);
    frames_.push_back(blank_frame);
    frame &root = frames_.back();
    root.kind = F_ROOT;
    root.font = FONT_DEFAULT;
    root.display = display_;
    root.sub = E_ROOT;
    root.row = row;
    while (ok_ && pos_ < tex_.size())
      step();
    if (!ok_)
      return -1;
    close_implicit();
    // A second frame at this point is a brace, an environment, a \left or a command that is still
    // waiting for its end or an argument; the formula is refused.
    if (!ok_ || frames_.size() != 1)
      return -1;
    frame &f = frames_.back();
    if (f.table >= 0)
      return finish_table(f);
    int result = container_result(f);
    if (f.has_tag)
      result = with_tag(result, f.tag);
    return result;
  }

  // The nodes are the first used_ of the store's, which grows (and moves)
  // only when all are used.
  std::vector<node> &store_;
  // Follows the vector's storage, and grow_nodes updates it together with room_. A reference to a
  // node is invalid once another node has been made, so code that makes nodes in between has to
  // hold the index.
  node *nodes_;
  size_t room_, used_ = 0;
  std::string &arena_;
  // The most bytes the nodes made so far could take when written, every
  // text byte escaped, with sixteen to spare.
  size_t bound_ = 16;

private:
  // Node building
  int new_node(uint8_t tag) {
    // Built in place: a node copied from the stack would be read back
    // before its pieces had been written out.
    if (used_ == room_) {
      grow_nodes();
      return new_node(tag);
    }
    node &k = nodes_[used_];
    k = node();
    k.tag = tag;
    bound_ += tag_bounds[tag];
    return static_cast<int>(used_++);
  }
  // Out of line, so that making a node calls nothing in the common case.
  [[gnu::noinline]] void grow_nodes() {
    // The first growth makes room for 64 nodes, and each later one doubles it. The nodes made so
    // far are moved along, and their links stay right because they are indexes.
    store_.resize(std::max<size_t>(64, 2 * store_.size()));
    nodes_ = store_.data();
    room_ = store_.size();
  }
  // A token of text that outlives the parse: the TeX or a table's.
  [[gnu::always_inline]] int token(uint8_t tag, std::string_view text, std::string_view attr = {}) {
    if (used_ == room_)
      grow_nodes();
    node &k = nodes_[used_];
    // The fields are set one by one, and all of them must be, since the slot may still hold links
    // and flags from an earlier formula.
    k.tag = tag;
    k.flags = 0;
    k.text_ptr = text.data();
    k.attr_ptr = attr.data();
    k.text = k.attr = 0;
    k.text_len = static_cast<uint32_t>(text.size());
    k.attr_len = static_cast<uint32_t>(attr.size());
    k.first = k.last = k.next = k.prev = -1;
    // A text byte can grow to five, as & does in "&amp;". An mo holding one byte therefore adds 10
    // + 5 = 15. Attributes are written as they are and count once.
    bound_ += tag_bounds[tag] + 5 * text.size() + attr.size();
    return static_cast<int>(used_++);
  }
  // A token of text made here.
  int token_copy(uint8_t tag, std::string_view text, std::string_view attr = {}) {
    // The text goes to the arena and the node notes an offset instead of an address, because the
    // arena may move while it grows. The null text_ptr left by new_node tells serialize to look
    // there. The attribute is not copied and has to outlive the parse.
    int n = new_node(tag);
    node &k = nodes_[n];
    k.text = static_cast<uint32_t>(arena_.size());
    arena_.append(text);
    k.text_len = static_cast<uint32_t>(text.size());
    k.attr_ptr = attr.data();
    k.attr_len = static_cast<uint32_t>(attr.size());
    bound_ += 5 * text.size() + attr.size();
    return n;
  }
  // attr: text that outlives the parse.
  void set_attr(int n, std::string_view attr) {
    nodes_[n].attr_ptr = attr.data();
    nodes_[n].attr_len = static_cast<uint32_t>(attr.size());
    bound_ += attr.size();
  }
  // For attributes made up on the spot, such as a computed width. The null attr_ptr marks the
  // value as an offset into the arena.
  void set_attr_copy(int n, std::string_view attr) {
    nodes_[n].attr_ptr = nullptr;
    nodes_[n].attr = static_cast<uint32_t>(arena_.size());
    arena_.append(attr);
    nodes_[n].attr_len = static_cast<uint32_t>(attr.size());
    bound_ += attr.size();
  }
  // Appends the child and overwrites its sibling links, but a row that held it before is not told.
  // A node that was one of several children has to be taken out of its old list first.
  [[gnu::always_inline]] void add_child(int parent, int child) {
    node &p = nodes_[parent];
    nodes_[child].prev = p.last;
    nodes_[child].next = -1;
    if (p.last >= 0)
      nodes_[p.last].next = child;
    else
      p.first = child;
    p.last = child;
  }
  // The order of the arguments is the order of the children, which carries meaning in MathML:
  // msubsup and munderover take the base, then the lower and then the upper script.
  int make(uint8_t tag, int a, int b = -1, int c = -1) {
    int n = new_node(tag);
    add_child(n, a);
    if (b >= 0)
      add_child(n, b);
    if (c >= 0)
      add_child(n, c);
    return n;
  }
  // The widths of the symbol table's spaces are written as literals, which spares them a formatted
  // print and room in the arena. The unit is an eighteenth of an em, TeX's mu.
  int space(int eighteenths) {
    int n = new_node(T_MSPACE);
    switch (eighteenths) {
    case 3: set_attr(n, "width=\"0.167em\""); return n;
    case 4: set_attr(n, "width=\"0.222em\""); return n;
    case 5: set_attr(n, "width=\"0.278em\""); return n;
    case 6: set_attr(n, "width=\"0.333em\""); return n;
    case 9: set_attr(n, "width=\"0.5em\""); return n;
    case 18: set_attr(n, "width=\"1em\""); return n;
    case 36: set_attr(n, "width=\"2em\""); return n;
    }
    char buf[48];
    int len = std::snprintf(buf, sizeof buf, "width=\"%.3gem\"", eighteenths / 18.0);
    set_attr_copy(n, std::string_view(buf, static_cast<size_t>(len)));
    return n;
  }

  // The input
  void skip_blanks() {
    while (pos_ < tex_.size()) {
      char c = tex_[pos_];
      // Most characters are above the blank and no comment sign, so this one test ends the loop
      // for them. A control character that is not a blank also stops it and is left for the caller
      // to refuse.
      if (static_cast<unsigned char>(c) > ' ' && c != '%')
        break;
      if (is_space(c)) {
        pos_++;
      } else if (c == '%') {
        while (pos_ < tex_.size() && tex_[pos_] != '\n')
          pos_++;
      } else {
        break;
      }
    }
  }
  // key: the name's symbol_index key, made while it is read.
  std::string_view read_command(uint64_t *key = nullptr) {
    // The backslash has been read already. A run of letters makes a name; anything else is a name
    // of one whole character, so that a backslash before a multi-byte character does not split it.
    size_t start = pos_;
    if (pos_ < tex_.size() && is_letter(tex_[pos_])) {
      const char *first = tex_.data() + pos_, *end = tex_.data() + tex_.size(), *p = first;
      while (p < end && is_letter(*p))
        p++;
      pos_ = static_cast<size_t>(p - tex_.data());
      std::string_view name(first, static_cast<size_t>(p - first));
      if (key) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
        // The key is the name's first eight bytes as a little-endian word
        // holds them: one load where eight bytes are there to read.
        if (end - first >= 8) {
          // The load may take in bytes behind the name, and the mask clears them: for "le" it is
          // 0xFFFF. A name of eight letters or more uses the word whole, which also avoids a shift
          // by 64 that the language does not define.
          uint64_t word;
          std::memcpy(&word, first, 8);
          *key = name.size() >= 8 ? word : word & ((uint64_t{1} << (8 * name.size())) - 1);
          return name;
        }
#endif
        *key = symbol_index::key_of(name);
      }
      return name;
    } else if (pos_ < tex_.size()) {
      uint32_t code;
      size_t n = utf8_length(tex_, pos_, &code);
      if (n == 0)
        return fail_view();
      pos_ += n;
    }
    std::string_view name = tex_.substr(start, pos_ - start);
    if (key)
      *key = symbol_index::key_of(name);
    return name;
  }
  // Once ok_ is false, parse stops its loop and returns -1. The empty view only gives the caller
  // something to return.
  std::string_view fail_view() {
    ok_ = false;
    return std::string_view();
  }
  // A brace group's raw text.
  bool read_raw_group(std::string_view &out) {
    // Finds the matching brace without reading the content as math. A backslash skips two bytes,
    // so \} does not close the group. The result is a view of the TeX, which text relies on to get
    // a position back from it. Callers fail the parse when this returns false.
    skip_blanks();
    if (pos_ >= tex_.size() || tex_[pos_] != '{')
      return false;
    size_t start = ++pos_;
    int depth = 1;
    while (pos_ < tex_.size()) {
      char c = tex_[pos_];
      if (c == '\\') {
        pos_ += 2;
        continue;
      }
      if (c == '{')
        depth++;
      else if (c == '}' && --depth == 0) {
        out = tex_.substr(start, pos_ - start);
        pos_++;
        return true;
      }
      pos_++;
    }
    return false;
  }
  // A bracket inside braces does not end the option, because the depth is counted. The content is
  // a view into the TeX, as with a brace group.
  bool read_raw_bracket(std::string_view &out) {
    skip_blanks();
    if (pos_ >= tex_.size() || tex_[pos_] != '[')
      return false;
    size_t start = ++pos_;
    int depth = 0;
    while (pos_ < tex_.size()) {
      char c = tex_[pos_];
      if (c == '{')
        depth++;
      else if (c == '}')
        depth--;
      else if (c == ']' && depth == 0) {
        out = tex_.substr(start, pos_ - start);
        pos_++;
        return true;
      }
      pos_++;
    }
    return false;
  }
  bool next_is(char c) {
    skip_blanks();
    return pos_ < tex_.size() && tex_[pos_] == c;
  }

  // Frames
  frame &top() { return frames_.back(); }
  // A frame that is filled in before it goes on the stack comes through here. The vector may move,
  // so a reference from top() must not be used after a push.
  bool push(const frame &f) {
    if (frames_.size() >= max_frames) {
      ok_ = false;
      return false;
    }
    frames_.push_back(f);
    return true;
  }
  // A child frame of the one on top, made in place on the stack; null
  // (and the parse failed) when the stack is full.
  frame *open_frame(frame_kind kind) {
    if (frames_.size() >= max_frames) {
      ok_ = false;
      return nullptr;
    }
    // Font and style pass from a frame to the one opened inside it. They are read out before the
    // push, which may move the stack and the frame they come from.
    font_id font = top().font;
    bool display = top().display;
    // Command frames get no row, as they gather arguments and not items.
    int row = kind != F_CMD ? new_node(T_MROW) : -1;
    frames_.push_back(blank_frame);
    frame &f = frames_.back();
    f.kind = kind;
    f.font = font;
    f.display = display;
    f.row = row;
    return &f;
  }
  // Gives a frame by value, with the same inheritance as open_frame, for callers that set more
  // fields before they push it. Its mrow already exists, even if the frame is then not pushed.
  frame child_frame(frame_kind kind) {
    frame f;
    f.kind = kind;
    f.font = top().font;
    f.display = top().display;
    if (kind != F_CMD)
      f.row = new_node(T_MROW);
    return f;
  }
  static bool is_container(const frame &f) { return f.kind != F_CMD; }

  // The node that a container's items make: the only item, or an mrow.
  int container_result(frame &f) {
    // {x} gives the mi alone, and {} or {xy} gives the mrow. An only child has no siblings, so it
    // can be linked elsewhere without being detached.
    if (f.count == 1)
      return nodes_[f.row].first;
    return f.row;
  }

  // An operator name waits for what follows it: \sin x becomes the mi, the application sign and x.
  // A name at the end of its group gets no sign, since nothing is appended after it.
  [[gnu::always_inline]] void append(frame &f, int n) {
    if (f.pending_func)
      apply_function(f, n);
    add_child(f.row, n);
    f.count++;
    if (nodes_[n].flags & N_FUNCTION)
      f.pending_func = true;
  }
  // An operator name before n: the function application sign between them.
  [[gnu::noinline]] void apply_function(frame &f, int n) {
    f.pending_func = false;
    // Before an opening fence the sign brings no space, so \sin(x) stays tight, while \sin x gets
    // a sixth of an em after the sign.
    bool open = (nodes_[n].flags & N_OPEN) != 0;
    int apply = token(T_MO, "\u2061", open ? std::string_view() : "rspace=\"0.167em\"");
    add_child(f.row, apply);
    f.count++;
  }
  int detach_last(frame &f) {
    node &row = nodes_[f.row];
    int last = row.last;
    if (last < 0)
      return -1;
    row.last = nodes_[last].prev;
    if (row.last >= 0)
      nodes_[row.last].next = -1;
    else
      row.first = -1;
    nodes_[last].prev = nodes_[last].next = -1;
    f.count--;
    // The name is no longer the last item, so the sign must not be put in its place. In \sin^2 x
    // the script inherits N_FUNCTION, and appending it sets the flag again: the sign then stands
    // between \sin^2 and x.
    f.pending_func = false;
    return last;
  }

  // Hands a finished node to the frame on top, finishing the command frames
  // that it completes.
  [[gnu::always_inline]] void deliver(int n) {
    frame &f = top();
    if (ok_ && is_container(f))
      return append(f, n);
    deliver_to_command(n);
  }
  [[gnu::noinline]] void deliver_to_command(int n) {
    // A finished command is itself an argument of the one below it. In \sqrt\frac12 the digit 2
    // completes the fraction, the fraction completes the root, and the root is appended to the
    // container.
    while (ok_) {
      frame &f = top();
      if (is_container(f)) {
        append(f, n);
        return;
      }
      f.args[f.have++] = n;
      if (f.have < f.need)
        return;
      bool script = f.sub == B_SUP || f.sub == B_SUB;
      // The node is built while the frame is still on the stack, since f refers to it, and the
      // frame is popped only afterwards.
      n = build(f);
      frames_.pop_back();
      if (n < 0) {
        ok_ = false;
        return;
      }
      // Remembers the script just built, so that in x_a^b the superscript can still join the
      // subscript's node.
      if (script)
        fresh_script_ = n;
    }
  }

  // Called once when all needed arguments have arrived. It returns the finished node, which
  // deliver_to_command passes on; -1 fails the parse.
  int build(frame &f) {
    switch (f.sub) {
    case B_FRAC: return make(T_MFRAC, f.args[0], f.args[1]);
    case B_DFRAC:
    case B_CFRAC: return styled_node(make(T_MFRAC, f.args[0], f.args[1]), "displaystyle=\"true\"");
    case B_TFRAC: return styled_node(make(T_MFRAC, f.args[0], f.args[1]), "displaystyle=\"false\"");
    case B_BINOM:
    case B_DBINOM:
    case B_TBINOM: {
      // A binomial is a fraction without a line between two stretching parentheses. The d and t
      // forms wrap the whole of it in an mstyle, as \dfrac and \tfrac do with a plain fraction.
      int frac = make(T_MFRAC, f.args[0], f.args[1]);
      set_attr(frac, "linethickness=\"0\"");
      int row = new_node(T_MROW);
      add_child(row, token(T_MO, "(", "stretchy=\"true\" form=\"prefix\""));
      add_child(row, frac);
      add_child(row, token(T_MO, ")", "stretchy=\"true\" form=\"postfix\""));
      if (f.sub == B_DBINOM)
        return styled_node(row, "displaystyle=\"true\"");
      if (f.sub == B_TBINOM)
        return styled_node(row, "displaystyle=\"false\"");
      return row;
    }
    case B_SQRT:
      // mroot wants the radicand first and the index second: \sqrt[3]{x} becomes mroot with x and
      // then 3.
      if (f.opt >= 0)
        return make(T_MROOT, f.args[0], f.opt);
      return make(T_MSQRT, f.args[0]);
    case B_FONT:
    case B_PASS: return f.args[0];
    case B_ACCENT:
    case B_WIDEACCENT: {
      int n = make(
          T_MOVER, f.args[0],
          token(T_MO, f.text,
                f.sub == B_ACCENT ? std::string_view("stretchy=\"false\"") : "stretchy=\"true\""));
      set_attr(n, "accent=\"true\"");
      return n;
    }
    case B_UNDERACCENT: {
      int n = make(T_MUNDER, f.args[0], token(T_MO, f.text, "stretchy=\"true\""));
      set_attr(n, "accentunder=\"true\"");
      return n;
    }
    case B_OVERBRACE:
    case B_UNDERBRACE: {
      bool over = f.sub == B_OVERBRACE;
      int n = make(over ? T_MOVER : T_MUNDER, f.args[0], token(T_MO, f.text, "stretchy=\"true\""));
      nodes_[n].flags |= N_LIMITS_ALWAYS;
      return n;
    }
    case B_SUP:
    case B_SUB: return build_script(f);
    case B_OVERSET:
    case B_UNDERSET: {
      // The command names the small part first, while mover and munder want the base first, so
      // \overset{a}{b} passes the second argument before the first.
      int n = make(f.sub == B_OVERSET ? T_MOVER : T_MUNDER, f.args[1], f.args[0]);
      nodes_[n].flags |= N_LIMITS_ALWAYS;
      return n;
    }
    case B_MATHOP: {
      int n = f.args[0];
      // Marks the argument as a big operator, so that in display style its scripts go below and
      // above it.
      nodes_[n].flags |= N_LIMITS_DISPLAY;
      return n;
    }
    case B_PHANTOM: return make(T_MPHANTOM, f.args[0]);
    case B_SMASH: {
      int n = make(T_MPADDED, f.args[0]);
      set_attr(n, "height=\"0\" depth=\"0\"");
      return n;
    }
    case B_PMOD: {
      int row = new_node(T_MROW);
      add_child(row, space(18));
      add_child(row, token(T_MO, "(", "stretchy=\"false\""));
      add_child(row, token(T_MI, "mod"));
      add_child(row, space(6));
      add_child(row, f.args[0]);
      add_child(row, token(T_MO, ")", "stretchy=\"false\""));
      return row;
    }
    case B_MOD: {
      int row = new_node(T_MROW);
      add_child(row, space(18));
      add_child(row, token(T_MI, "mod"));
      add_child(row, space(6));
      add_child(row, f.args[0]);
      return row;
    }
    case B_XARROW: {
      // The braces of \xrightarrow hold the text above and the optional brackets the text below:
      // \xrightarrow[b]{a} gives munderover with the arrow, b and a.
      int arrow = token(T_MO, f.text, "stretchy=\"true\" minsize=\"2em\"");
      int above = f.args[0];
      if (f.opt >= 0)
        return make(T_MUNDEROVER, arrow, f.opt, above);
      return make(T_MOVER, arrow, above);
    }
    }
    return -1;
  }

  int styled_node(int n, std::string_view attr) {
    int style = make(T_MSTYLE, n);
    set_attr(style, attr);
    return style;
  }

  // Adds the new script to whatever start_script found on the base. For x_1^2 the frame already
  // holds the subscript 1, and the argument 2 completes an msubsup. Without an older script the
  // result is a plain msub or msup.
  int build_script(frame &f) {
    int base = f.base;
    int sup = f.sup, sub = f.subscript;
    if (f.sub == B_SUP) {
      if (sup >= 0 && (f.base_flags & N_PRIME)) {
        // x'^2: the primes and the superscript share the script
        int row = new_node(T_MROW);
        add_child(row, sup);
        add_child(row, f.args[0]);
        sup = row;
      } else {
        sup = f.args[0];
      }
    } else {
      sub = f.args[0];
    }
    return script_node(base, sub, sup, f.base_flags & ~N_PRIME, f.display, false);
  }

  // Chooses the element from the scripts present and from where they go. A script with nothing
  // before it, as in {}^2 or at the start of a group, needs a base all the same, because msup
  // takes two children.
  int script_node(int base, int sub, int sup, uint8_t flags, bool display, bool prime) {
    if (base < 0)
      base = new_node(T_MROW);
    // \sum_i gives munder in display style and msub otherwise. \nolimits brings msub in display
    // style too, and N_LIMITS_ALWAYS gives munder in both. The flags are copied to the new node,
    // so that a second script is placed in the same way as the first.
    bool limits = (flags & N_LIMITS_ALWAYS) ||
                  ((flags & N_LIMITS_DISPLAY) && display && !(flags & N_NOLIMITS));
    int n;
    if (sub >= 0 && sup >= 0)
      n = make(limits ? T_MUNDEROVER : T_MSUBSUP, base, sub, sup);
    else if (sub >= 0)
      n = make(limits ? T_MUNDER : T_MSUB, base, sub);
    else
      n = make(limits ? T_MOVER : T_MSUP, base, sup);
    // The script keeps what it was built on, to add the other script later.
    nodes_[n].flags = (flags & (N_LIMITS_DISPLAY | N_LIMITS_ALWAYS | N_NOLIMITS | N_FUNCTION)) |
                      (prime ? N_PRIME : 0);
    return n;
  }

  // Tells by the tag alone and so is true for accents and braces as well, which are also mover and
  // munder. start_script therefore compares with fresh_script_ or asks for N_PRIME before it takes
  // such a node apart.
  bool is_script(int n) {
    uint8_t t = nodes_[n].tag;
    return t == T_MSUB || t == T_MSUP || t == T_MSUBSUP || t == T_MUNDER || t == T_MOVER ||
           t == T_MUNDEROVER;
  }

  // ^ or _: the base is the last item of the container on top.
  void start_script(bool superscript) {
    frame &f = top();
    if (!is_container(f))
      return fail();
    // The base is taken out of the row and comes back inside the script. With an empty row it is
    // -1, and script_node puts an empty mrow there.
    int last = detach_last(f);
    frame s = child_frame(F_CMD);
    s.sub = superscript ? B_SUP : B_SUB;
    s.need = 1;
    s.display = f.display;
    s.base = last;
    if (last >= 0) {
      node &n = nodes_[last];
      s.base_flags = n.flags;
      // A script built on a scripted base adds the missing script to it,
      // unless its own base was itself a script group (x^a^b is an error).
      if (is_script(last) && (n.flags & N_PRIME) == 0 && fresh_script_ == last) {
        // A node with limits counts like one without: mover is a superscript and munder a
        // subscript, whichever way the style had placed them.
        bool has_sup = n.tag == T_MSUP || n.tag == T_MOVER;
        bool has_sub = n.tag == T_MSUB || n.tag == T_MUNDER;
        if ((superscript && has_sub) || (!superscript && has_sup)) {
          // For x_a^b the msub is taken apart: x is the base again and a is kept as the subscript,
          // to be joined by b in one msubsup. The old msub stays in the node array but is linked
          // from nowhere, so it is not written.
          s.base = n.first;
          if (has_sup)
            s.sup = nodes_[n.first].next;
          else
            s.subscript = nodes_[n.first].next;
          nodes_[s.base].next = nodes_[s.base].prev = -1;
          if (s.sup >= 0)
            nodes_[s.sup].next = nodes_[s.sup].prev = -1;
          if (s.subscript >= 0)
            nodes_[s.subscript].next = nodes_[s.subscript].prev = -1;
        } else if (n.tag == T_MSUBSUP || n.tag == T_MUNDEROVER || superscript == has_sup) {
          // A second script on the same side, as in x^a^b, is an error in TeX as well. Grouping it
          // as {x^a}^b avoids this branch, because the brace resets fresh_script_.
          return fail();
        }
      } else if (is_script(last) && (n.flags & N_PRIME)) {
        if (superscript) {
          // The primes are kept in s.sup while N_PRIME stays in base_flags. build_script sees both
          // and puts the primes and the new superscript in one mrow: x'^2 has the script of a
          // prime followed by 2.
          s.base = n.first;
          s.sup = nodes_[n.first].next;
          nodes_[s.base].next = nodes_[s.base].prev = -1;
          nodes_[s.sup].next = nodes_[s.sup].prev = -1;
        } else {
          // x'_i: the subscript joins the primes' script
          s.base = n.first;
          s.sup = nodes_[n.first].next;
          nodes_[s.base].next = nodes_[s.base].prev = -1;
          nodes_[s.sup].next = nodes_[s.sup].prev = -1;
          s.base_flags &= ~N_PRIME;
        }
      }
    }
    push(s);
  }
  void fail() { ok_ = false; }

  // Implicit frames (\displaystyle, {\bf …}, \over) end with their container.
  void close_implicit() {
    if (ok_ && top().kind == F_IMPLICIT)
      close_implicit_frames();
  }
  [[gnu::noinline]] void close_implicit_frames() {
    while (ok_ && top().kind == F_IMPLICIT) {
      frame &f = top();
      int content = container_result(f);
      int n = content;
      if (f.sub == I_STYLE) {
        n = styled_node(content, f.text);
      } else if (f.sub == I_OVER || f.sub == I_CHOOSE || f.sub == I_ATOP) {
        // The numerator was put aside when \over was read, and what came after it is the
        // denominator. {a \over b} thus gives mfrac with a and b; \choose and \atop take away the
        // line, and \choose adds parentheses.
        n = make(T_MFRAC, f.args[0], content);
        if (f.sub != I_OVER)
          set_attr(n, "linethickness=\"0\"");
        if (f.sub == I_CHOOSE) {
          int row = new_node(T_MROW);
          add_child(row, token(T_MO, "(", "stretchy=\"true\" form=\"prefix\""));
          add_child(row, n);
          add_child(row, token(T_MO, ")", "stretchy=\"true\" form=\"postfix\""));
          n = row;
        }
      }
      // Popped before delivery, since the result belongs to the frame below. The loop goes on from
      // there, because implicit frames can be stacked, as in {\bf \displaystyle x}.
      frames_.pop_back();
      deliver(n);
    }
  }

  // The nearest frame that is not implicit.
  frame *owner() {
    // Looks past \bf, \displaystyle and \over to the construct that the user opened. Brackets,
    // dollars, \middle and \tag have to know it, although implicit frames lie above it.
    for (size_t i = frames_.size(); i-- > 0;)
      if (frames_[i].kind != F_IMPLICIT)
        return &frames_[i];
    return nullptr;
  }

  void close_group() {
    close_implicit();
    if (!ok_)
      return;
    // \substack is opened as a table whose opening brace was already read, so its closing brace
    // ends a table here instead of a group.
    if (top().kind == F_ENV && top().sub == E_SUBSTACK) {
      int n = finish_table(top());
      frames_.pop_back();
      return deliver(n);
    }
    if (top().kind != F_GROUP)
      return fail();
    frame &f = top();
    int n = container_result(f);
    // A group of several items no longer behaves like a function or big operator, so {\sum x}_i
    // sets i beside it. A single item keeps its flags: {\sum}_i still puts i below in display
    // style.
    if (f.count != 1)
      nodes_[n].flags = 0;
    // After the brace the primes are part of a finished base, so {x'}^2 puts a script on the group
    // instead of sharing the primes' script.
    nodes_[n].flags &= ~N_PRIME;
    // A script inside braces must not be taken for one that is still open, or {x^a}^b would be
    // refused as a double superscript.
    fresh_script_ = -1;
    frames_.pop_back();
    deliver(n);
  }

  // One token of math, or a blank or a comment.
  void step() {
    // Reads exactly one token and either opens a frame, closes one or delivers a node. Each branch
    // moves pos_ on or fails, which is what makes the loop in parse end.
    char c = tex_[pos_];
    frame &f = top();
    switch (c) {
    case ' ':
    case '\t':
    case '\n':
    case '\r': pos_++; return;
    case '%':
      while (pos_ < tex_.size() && tex_[pos_] != '\n')
        pos_++;
      return;
    case '{':
      pos_++;
      open_frame(F_GROUP);
      return;
    case '}': pos_++; return close_group();
    case '^':
    case '_': pos_++; return start_script(c == '^');
    case '\'': return primes();
    case '&': pos_++; return next_cell();
    // Ends an optional argument only if the nearest explicit frame is one. Otherwise it is an
    // ordinary closing fence, so intervals such as [0,1] work, also inside a group within an
    // option.
    case ']': {
      frame *o = owner();
      if (o && o->kind == F_OPT) {
        pos_++;
        close_implicit();
        if (!ok_ || top().kind != F_OPT)
          return fail();
        int n = container_result(top());
        frames_.pop_back();
        // The frame of \sqrt or \xrightarrow lies right below its option and is on top again after
        // the pop. It goes on waiting for its braced argument.
        top().opt = n;
        return;
      }
      pos_++;
      return deliver(fence(std::string_view(tex_.data() + pos_ - 1, 1), false));
    }
    // A dollar has a meaning only inside \text, where it ends the math that continue_text opened;
    // anywhere else the formula is refused.
    case '$': {
      frame *o = owner();
      if (!o || o->kind != F_TEXTMATH)
        return fail();
      pos_++;
      return close_text_math();
    }
    case '#': return fail();
    case '\\': pos_++; return command();
    case '~': pos_++; return deliver(space(6));
    // The ASCII hyphen is written as the minus sign U+2212, and the asterisk below as U+2217; both
    // are literals, so the token can view them.
    case '-': pos_++; return deliver(operator_token("\u2212"));
    case '*': pos_++; return deliver(operator_token("\u2217"));
    case '(':
    case '[': pos_++; return deliver(fence(std::string_view(tex_.data() + pos_ - 1, 1), true));
    case ')':
    case '|': pos_++; return deliver(fence(std::string_view(tex_.data() + pos_ - 1, 1), false));
    default: break;
    }
    if (is_letter(c)) {
      std::string_view source(tex_.data() + pos_, 1);
      pos_++;
      // The common case: the mi is a view of the one byte in the TeX. Each letter becomes an
      // element of its own, so ab is a product of two identifiers.
      if (f.font == FONT_DEFAULT)
        return deliver(token(T_MI, source));
      return deliver(letter(static_cast<uint32_t>(c), f.font, source));
    }
    if (is_digit(c))
      return number();
    unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x80) {
      // Blanks were skipped; other control characters are not text.
      if (u < 0x20)
        return fail();
      pos_++;
      return deliver(operator_token(std::string_view(tex_.data() + pos_ - 1, 1)));
    }
    uint32_t code;
    size_t n = utf8_length(tex_, pos_, &code);
    if (n == 0)
      return fail();
    std::string_view ch(tex_.data() + pos_, n);
    pos_ += n;
    // Characters from the Greek, extended Latin, mathematical alphanumeric and letterlike ranges
    // count as identifiers and can be restyled by a font. Others beyond ASCII are written as
    // operators, unchanged.
    bool letterlike = (code >= 0x370 && code <= 0x3FF) || (code >= 0xC0 && code <= 0x24F) ||
                      (code >= 0x1D400 && code <= 0x1D7FF) || (code >= 0x2100 && code <= 0x214F);
    if (letterlike)
      return deliver(letter(code, f.font, ch));
    return deliver(operator_token(ch));
  }

  // source: the letter's bytes in the TeX, when it has them.
  int letter(uint32_t code, font_id font, std::string_view source = std::string_view()) {
    // Capital Greek is upright by default in TeX, whereas MathML sets an mi of one character in
    // italics. The attribute mathvariant="normal" brings the upright form back.
    bool upright_greek = code >= 0x391 && code <= 0x3A9;
    bool normal = font == FONT_RM || (font == FONT_DEFAULT && upright_greek);
    // When the character itself does not change, the token can view the source. A styled letter is
    // another code point and has to be encoded into the arena.
    if ((normal || font == FONT_DEFAULT) && !source.empty())
      return token(T_MI, source, normal ? "mathvariant=\"normal\"" : std::string_view());
    std::string text;
    put_utf8(text, normal ? code : styled(code, font));
    return token_copy(T_MI, text, normal ? "mathvariant=\"normal\"" : std::string_view());
  }

  void number() {
    const char *first = tex_.data() + pos_, *end = tex_.data() + tex_.size(), *p = first + 1;
    frame &f = top();
    // An argument read without braces is one digit: \frac12.
    if (is_container(f)) {
      // An argument without braces is a single digit, so x^12 raises x to 1 and leaves the 2 on
      // the line, as TeX does. In a container all the digits make one mn.
      while (p < end && is_digit(*p))
        p++;
      // The point belongs to the number only if a digit follows: 3.14 is one mn, while in "x=3."
      // the point is left to become an operator.
      if (end - p >= 2 && p[0] == '.' && is_digit(p[1])) {
        p += 2;
        while (p < end && is_digit(*p))
          p++;
      }
    }
    pos_ = static_cast<size_t>(p - tex_.data());
    std::string_view digits(first, static_cast<size_t>(p - first));
    font_id font = f.font;
    // These fonts have no digits in styled's table or need none, so the digits are viewed in
    // place. For the others each digit is replaced: 1 in FONT_BF becomes U+1D7CF.
    if (font == FONT_DEFAULT || font == FONT_RM || font == FONT_IT || font == FONT_CAL ||
        font == FONT_FRAK)
      return deliver(token(T_MN, digits));
    std::string text;
    for (char d : digits)
      put_utf8(text, styled(static_cast<uint32_t>(d), font));
    deliver(token_copy(T_MN, text));
  }

  int operator_token(std::string_view text) {
    frame &f = top();
    // \not only leaves a mark in the frame, and the next operator made in that frame takes it and
    // clears it. \not= thus comes out as one token.
    if (f.pending_not) {
      f.pending_not = false;
      return token_copy(T_MO, negated(text));
    }
    return token(T_MO, text);
  }

  std::string negated(std::string_view text) {
    static const char *pairs[][2] = {
        {"=", "≠"}, {"<", "≮"}, {">", "≯"}, {"∈", "∉"}, {"⊂", "⊄"}, {"⊃", "⊅"}, {"⊆", "⊈"},
        {"⊇", "⊉"}, {"≡", "≢"}, {"∼", "≁"}, {"≤", "≰"}, {"≥", "≱"}, {"∣", "∤"}, {"∥", "∦"},
        {"≈", "≉"}, {"≅", "≇"}, {"∋", "∌"}, {"∃", "∄"}, {"≃", "≄"}, {"≺", "⊀"}, {"≻", "⊁"},
        {"→", "↛"}, {"←", "↚"}, {"⇒", "⇏"}, {"⇔", "⇎"}, {"|", "∤"}};
    for (auto &p : pairs)
      if (text == p[0])
        return p[1];
    std::string s(text);
    // Where Unicode has no ready-made negation in the list above, the combining long solidus
    // U+0338 is put after the operator and strikes it through.
    s += "\u0338";
    return s;
  }

  // Takes over the work of operator_token for fences, including \not. The N_OPEN flag it sets is
  // read by apply_function, which leaves out the space between a function's name and its
  // parenthesis.
  int fence(std::string_view text, bool open) {
    frame &f = top();
    if (f.pending_not) {
      f.pending_not = false;
      return token_copy(T_MO, negated(text));
    }
    // A bar is an ordinary symbol in TeX, with no space around it (as in
    // |x| and t+h|t); MathML's dictionary would space a bar between two
    // operands.
    bool bar = text == "|" || text == "‖";
    int n = token(T_MO, text,
                  bar ? std::string_view("stretchy=\"false\" lspace=\"0\" rspace=\"0\"")
                      : "stretchy=\"false\"");
    if (open)
      nodes_[n].flags |= N_OPEN;
    return n;
  }

  // Collects the whole run of apostrophes into one superscript, so that x'' is a single script
  // with a double prime.
  void primes() {
    int count = 0;
    while (pos_ < tex_.size() && tex_[pos_] == '\'') {
      count++;
      pos_++;
    }
    const char *glyph[] = {"′", "″", "‴", "⁗"};
    std::string text;
    // Unicode has signs for up to four primes. Five of them are written as the quadruple sign and
    // then, with count at 1, the single one.
    while (count > 4) {
      text += glyph[3];
      count -= 4;
    }
    text += glyph[count - 1];
    frame &f = top();
    if (!is_container(f))
      return fail();
    int base = detach_last(f);
    int sup = token_copy(T_MO, text);
    uint8_t flags = base >= 0 ? nodes_[base].flags : 0;
    // Only N_FUNCTION is passed on: primes sit beside their base even where limits would go above,
    // and \sin' x still gets its application sign.
    int n = script_node(base, -1, sup, flags & N_FUNCTION, f.display, true);
    fresh_script_ = n;
    append(f, n);
  }

  // A delimiter after \left, \right, \middle or \big; nullptr for none (".").
  bool delimiter(std::string &text) {
    // Leaves the delimiter in text, and an empty text for "." which means that this side shows
    // nothing. It returns false for anything that is no delimiter, and the callers then fail the
    // parse.
    skip_blanks();
    if (pos_ >= tex_.size())
      return false;
    char c = tex_[pos_];
    if (c == '\\') {
      pos_++;
      std::string_view name = read_command();
      if (!ok_)
        return false;
      const symbol *found = symbols_.find(name);
      if (!found || (found->kind != K_MO_FENCE && name != "|" && found->kind != K_MO))
        return false;
      text = found->text;
      return true;
    }
    if (c == '.') {
      pos_++;
      text.clear();
      return true;
    }
    // strchr also finds the NUL that ends its string, so the test on c itself keeps a zero byte
    // from passing as a delimiter. < and > stand for angle brackets here, as in TeX.
    if (std::strchr("()[]|/<>", c) && c) {
      pos_++;
      text = c == '<' ? "⟨" : c == '>' ? "⟩" : std::string(1, c);
      return true;
    }
    uint32_t code;
    size_t n = utf8_length(tex_, pos_, &code);
    // What is left of ASCII, such as a letter or a digit, cannot be a delimiter; a character
    // beyond ASCII is taken as it is.
    if (n == 0 || code < 0x80)
      return false;
    text = std::string(tex_.substr(pos_, n));
    pos_ += n;
    return true;
  }

  int stretchy(const std::string &text, const char *form) {
    if (text.empty())
      return new_node(T_MROW);
    // The form is stated outright instead of being left to the renderer's guess: in
    // \left]a,b\right[ the closing bracket opens and the opening one closes.
    std::string_view attr = std::strcmp(form, "prefix") == 0 ? "stretchy=\"true\" form=\"prefix\""
                            : std::strcmp(form, "postfix") == 0
                                ? "stretchy=\"true\" form=\"postfix\""
                                : "stretchy=\"true\" form=\"infix\"";
    return token_copy(T_MO, text, attr);
  }

  void command() {
    // The key is made while the name is read and passed to find, so the name is not gone over
    // twice. A name that is not in the table fails the whole formula; no command is dropped
    // silently.
    uint64_t key;
    std::string_view name = read_command(&key);
    if (!ok_)
      return;
    if (name.empty())
      return fail();
    const symbol *found = symbols_.find(name, key);
    if (!found)
      return fail();
    const symbol &s = *found;
    frame &f = top();
    switch (s.kind) {
    case K_MI:
      // In another font the symbol is decoded and restyled: \alpha under \mathbf is U+1D6C2. A
      // text of more than one character could not be mapped that way and is written as it is.
      if (f.font != FONT_DEFAULT && f.font != FONT_RM) {
        uint32_t code;
        std::string_view t = s.text_view();
        size_t n = utf8_length(t, 0, &code);
        if (n == t.size())
          return deliver(letter(code, f.font));
      }
      return deliver(token(T_MI, s.text_view()));
    case K_MI_NORMAL:
      // Only the bold, bold italic and italic alphabets have Greek in styled, so in the other
      // fonts these symbols keep their upright form.
      if (f.font == FONT_BF || f.font == FONT_BI || f.font == FONT_IT) {
        uint32_t code;
        std::string_view t = s.text_view();
        size_t n = utf8_length(t, 0, &code);
        if (n == t.size())
          return deliver(letter(code, f.font));
      }
      return deliver(token(T_MI, s.text_view(), "mathvariant=\"normal\""));
    case K_MO:
      if (f.pending_not) {
        f.pending_not = false;
        return deliver(token_copy(T_MO, negated(s.text_view())));
      }
      return deliver(token(T_MO, s.text_view()));
    case K_MO_FENCE: {
      bool open = name[0] == 'l' || name == "{";
      return deliver(fence(s.text_view(), open));
    }
    case K_BIGOP: {
      // Where the scripts go is decided here, by choosing munder or msub. Without
      // movablelimits="false" a renderer could move them a second time on its own.
      int n = token(T_MO, s.text_view(), "movablelimits=\"false\"");
      nodes_[n].flags |= N_LIMITS_DISPLAY;
      return deliver(n);
    }
    case K_INTOP: {
      // Integrals get no limits flag, so \int_0^1 has its bounds beside the sign even in display
      // style; \limits can still move them.
      int n = token(T_MO, s.text_view());
      return deliver(n);
    }
    case K_FUNC:
    case K_FUNC_LIMITS: {
      int n = token(T_MI, name);
      nodes_[n].flags |= N_FUNCTION | (s.kind == K_FUNC_LIMITS ? N_LIMITS_DISPLAY : 0);
      if (name == "limsup" || name == "liminf") {
        // The thin space makes two words of the name. The bytes of the replaced text remain in
        // bound_, which may be too large but must never be too small.
        std::string_view t = name == "limsup" ? "lim\u2009sup" : "lim\u2009inf";
        nodes_[n].text_ptr = t.data();
        nodes_[n].text_len = static_cast<uint32_t>(t.size());
        bound_ += 5 * t.size();
      }
      return deliver(n);
    }
    case K_SPACE: return deliver(space(s.arg));
    case K_IGNORE: return;
    case K_IGNORE_ARG: {
      std::string_view arg;
      if (!read_raw_group(arg))
        return fail();
      return;
    }
    case K_ACCENT:
    case K_WIDEACCENT:
    case K_UNDERACCENT:
    case K_OVERBRACE:
    case K_UNDERBRACE: {
      frame a = child_frame(F_CMD);
      a.sub = s.kind == K_ACCENT        ? B_ACCENT
              : s.kind == K_WIDEACCENT  ? B_WIDEACCENT
              : s.kind == K_UNDERACCENT ? B_UNDERACCENT
              : s.kind == K_OVERBRACE   ? B_OVERBRACE
                                        : B_UNDERBRACE;
      a.need = 1;
      a.text = s.text;
      push(a);
      return;
    }
    case K_FONT: {
      frame a = child_frame(F_CMD);
      a.sub = B_FONT;
      a.need = 1;
      // The font lies on the command's frame and is inherited by a group opened for the argument,
      // so \mathbf{ab} styles both letters and ends with its argument.
      a.font = static_cast<font_id>(s.arg);
      push(a);
      return;
    }
    case K_OLDFONT: {
      // Everything up to the end of the enclosing group goes into this frame. In {\bf x} y the
      // brace closes it before y is read.
      frame a = child_frame(F_IMPLICIT);
      a.sub = I_FONT;
      a.font = static_cast<font_id>(s.arg);
      push(a);
      return;
    }
    case K_TEXT: return text(static_cast<font_id>(s.arg));
    case K_SPECIAL: return special(static_cast<special_id>(s.arg), s.text, name);
    }
  }

  void push_command(build_id id, int need, bool display_args) {
    frame *a = open_frame(F_CMD);
    if (!a)
      return;
    a->sub = id;
    a->need = need;
    // The flag can only take display style away, as \frac does for its parts. True leaves what was
    // inherited, so \dfrac inside inline math does not turn display style on for its arguments
    // here.
    if (!display_args)
      a->display = false;
  }

  // \text{…}: its text, and the math between dollars in it, read in turn.
  void text(font_id font) {
    std::string_view raw;
    if (!read_raw_group(raw))
      return fail();
    // Without math inside, the whole text becomes one mtext and no frame is needed.
    if (raw.find('$') == std::string_view::npos) {
      std::string out;
      if (!text_piece(raw, font, out))
        return fail();
      return deliver(token_copy(T_MTEXT, out));
    }
    frame t = child_frame(F_TEXT);
    t.font = font;
    // The raw group is a view of the TeX, so the difference of the pointers is its position. pos_
    // then goes back to the start of the text, and resume keeps the place behind the closing
    // brace.
    t.text_end = static_cast<size_t>(raw.data() + raw.size() - tex_.data());
    size_t after = pos_;
    pos_ = static_cast<size_t>(raw.data() - tex_.data());
    t.resume = after;
    if (!push(t))
      return;
    continue_text();
  }

  // Reads text from pos_ in the text frame on top up to a dollar (then opens
  // the math) or to the text's end (then delivers the text frame).
  void continue_text() {
    frame &t = top();
    size_t end = t.text_end;
    size_t dollar = pos_;
    // An escaped \$ is part of the text; the first condition keeps the look back from reading
    // before the start.
    while (dollar < end && !(tex_[dollar] == '$' && (dollar == 0 || tex_[dollar - 1] != '\\')))
      dollar++;
    std::string out;
    if (!text_piece(tex_.substr(pos_, dollar - pos_), t.font, out))
      return fail();
    if (!out.empty())
      append(t, token_copy(T_MTEXT, out));
    if (dollar >= end) {
      // The text is used up: reading goes on behind the closing brace, and the pieces become one
      // item, either the only one or an mrow.
      pos_ = t.resume;
      int n = container_result(t);
      frames_.pop_back();
      return deliver(n);
    }
    size_t close = dollar + 1;
    // The closing dollar is looked for before the math is opened, so a lone dollar fails at once
    // and cannot make the math run past the text's end. Empty math, $$, is refused too.
    while (close < end && !(tex_[close] == '$' && tex_[close - 1] != '\\'))
      close++;
    if (close >= end || close == dollar + 1)
      return fail();
    frame m = child_frame(F_TEXTMATH);
    // Math inside text starts afresh: the text's font does not reach it, and big operators have
    // their limits beside them.
    m.font = FONT_DEFAULT;
    m.display = false;
    pos_ = dollar + 1;
    push(m);
  }

  void close_text_math() {
    close_implicit();
    if (!ok_ || top().kind != F_TEXTMATH)
      return fail();
    int n = container_result(top());
    frames_.pop_back();
    // With the math frame gone, the text frame is on top and takes the result. continue_text then
    // reads on from behind the dollar, so \text{if $x$ or $y$} goes back and forth between the
    // two.
    append(top(), n);
    continue_text();
  }

  bool text_piece(std::string_view raw, font_id font, std::string &out) {
    for (size_t i = 0; i < raw.size(); i++) {
      char c = raw[i];
      // Braces inside text only group, and no font change here depends on them, so they are left
      // out.
      if (c == '{' || c == '}')
        continue;
      if (c == '$' || c == '#' || c == '^' || c == '_' || c == '&')
        return false;
      // Written as a no-break space, because MathML trims ordinary blanks at the ends of an mtext,
      // and "\text{ if }" would lose its distance to the formula.
      if (c == '~' || is_space(c)) {
        out += "\u00A0";
        continue;
      }
      if (c == '\\') {
        if (i + 1 >= raw.size())
          return false;
        char d = raw[i + 1];
        if (std::strchr("%&$#_{} ,;:!", d)) {
          if (d == ' ' || d == ',' || d == ';' || d == ':')
            out += "\u00A0";
          else if (d != '!')
            out += d;
          i++;
          continue;
        }
        // Font and size switches inside text change nothing here.
        size_t j = i + 1;
        while (j < raw.size() && is_letter(raw[j]))
          j++;
        std::string_view word = raw.substr(i + 1, j - i - 1);
        static const char *const skipped[] = {
            "textbf",     "textit", "emph",   "textrm", "text",       "it",           "bf",
            "rm",         "textsf", "texttt", "tiny",   "scriptsize", "footnotesize", "small",
            "normalsize", "large",  "Large",  "LARGE",  "huge",       "Huge",         "textup",
            "textnormal", "mbox",   "sf",     "tt"};
        bool skip = false;
        for (const char *k : skipped)
          if (word == k)
            skip = true;
        if (skip || word == "quad" || word == "qquad") {
          if (word == "quad")
            out += "\u2003";
          else if (word == "qquad")
            out += "\u2003\u2003";
          // A control word takes the blanks after it, as in TeX, so "\bf word" does not start with
          // a space.
          while (j < raw.size() && is_space(raw[j]))
            j++;
          // The loop adds one to i, so it is left on the last byte that was used.
          i = j - 1;
          continue;
        }
        if (word == "ldots" || word == "dots") {
          out += "…";
          i = j - 1;
          continue;
        }
        return false;
      }
      uint32_t code;
      size_t n = utf8_length(raw, i, &code);
      if (n == 0)
        return false;
      // Only ASCII characters are restyled in text; longer ones are copied as they are once
      // utf8_length has found them valid.
      if (font != FONT_DEFAULT && n == 1)
        put_utf8(out, styled(code, font));
      else
        out.append(raw.data() + i, n);
      i += n - 1;
    }
    return true;
  }

  void special(special_id id, const char *text, std::string_view name) {
    frame &f = top();
    switch (id) {
    case S_FRAC: return push_command(B_FRAC, 2, false);
    case S_DFRAC: return push_command(B_DFRAC, 2, true);
    case S_CFRAC: return push_command(B_CFRAC, 2, true);
    case S_TFRAC: return push_command(B_TFRAC, 2, false);
    case S_BINOM: return push_command(B_BINOM, 2, false);
    case S_DBINOM: return push_command(B_DBINOM, 2, true);
    case S_TBINOM: return push_command(B_TBINOM, 2, false);
    case S_SQRT: {
      // The command's frame goes on the stack first and that of the option above it. A closing
      // bracket then finds the F_OPT frame and hands its node to the command below.
      push_command(B_SQRT, 1, f.display);
      if (next_is('[')) {
        pos_++;
        frame o = child_frame(F_OPT);
        o.display = false;
        push(o);
      }
      return;
    }
    case S_XRIGHTARROW:
    case S_XLEFTARROW: {
      push_command(B_XARROW, 1, false);
      top().text = id == S_XRIGHTARROW ? "→" : "←";
      if (next_is('[')) {
        pos_++;
        frame o = child_frame(F_OPT);
        o.display = false;
        push(o);
      }
      return;
    }
    case S_LEFT: {
      std::string d;
      if (!delimiter(d))
        return fail();
      frame l = child_frame(F_LEFT);
      if (!push(l))
        return;
      if (!d.empty()) {
        int n = stretchy(d, "prefix");
        // Linked directly and counted by hand; the frame is new, so there is no function name
        // before it that append would have to deal with.
        add_child(top().row, n);
        top().count++;
      }
      return;
    }
    case S_MIDDLE: {
      std::string d;
      if (!delimiter(d))
        return fail();
      // The owner is checked so that \middle works after \bf or \over inside the pair, but not
      // inside a group nested in it.
      frame *o = owner();
      if (!o || o->kind != F_LEFT)
        return fail();
      if (!d.empty())
        deliver(stretchy(d, "infix"));
      return;
    }
    case S_RIGHT: {
      std::string d;
      if (!delimiter(d))
        return fail();
      // A fraction or style still open inside the pair ends here, so in \left( a \over b \right)
      // the fraction is complete before the closing delimiter is added.
      close_implicit();
      if (!ok_ || top().kind != F_LEFT)
        return fail();
      frame &l = top();
      if (!d.empty()) {
        // Bypasses append on purpose: in \left(\sin\right) no application sign may come between
        // the name and the closing delimiter.
        add_child(l.row, stretchy(d, "postfix"));
        l.count++;
      }
      // The mrow is kept even if it holds one item, unlike with container_result, because the
      // delimiters stretch to the height of the row they stand in.
      int n = l.row;
      frames_.pop_back();
      return deliver(n);
    }
    case S_BIG: {
      std::string d;
      if (!delimiter(d))
        return fail();
      if (d.empty())
        return;
      int n = token_copy(T_MO, d, text);
      // \bigl and its larger forms open, and the flag keeps \sin\bigl(x\bigr) free of the space
      // before the parenthesis.
      if (name.size() > 0 && name.back() == 'l')
        nodes_[n].flags |= N_OPEN;
      return deliver(n);
    }
    case S_BEGIN: return begin_env();
    case S_END: return end_env();
    case S_OVER:
    case S_CHOOSE:
    case S_ATOP: {
      if (!is_container(f) || f.kind == F_ENV || (f.kind == F_ROOT && f.table >= 0))
        return fail();
      // The items so far become the numerator.
      int num = new_node(T_MROW);
      int first = nodes_[f.row].first;
      // A single item is the numerator itself. Otherwise the new mrow takes over the whole list by
      // its two ends, which leaves the links between the items as they are.
      if (f.count == 1) {
        num = first;
        nodes_[num].prev = nodes_[num].next = -1;
      } else {
        nodes_[num].first = first;
        nodes_[num].last = nodes_[f.row].last;
      }
      // The row is emptied without touching the items, so the fraction, delivered when the
      // container ends, is the only item: {a+b \over c} becomes the mfrac alone.
      nodes_[f.row].first = nodes_[f.row].last = -1;
      f.count = 0;
      f.pending_func = false;
      frame o = child_frame(F_IMPLICIT);
      o.sub = id == S_OVER ? I_OVER : id == S_CHOOSE ? I_CHOOSE : I_ATOP;
      o.args[0] = num;
      o.display = false;
      push(o);
      return;
    }
    case S_LIMITS:
    case S_NOLIMITS: {
      if (!is_container(f))
        return fail();
      // Only the flag of the item before it changes; the next ^ or _ reads it in script_node. With
      // no item there is nothing to mark, and the formula is refused.
      int last = nodes_[f.row].last;
      if (last < 0)
        return fail();
      if (id == S_LIMITS)
        nodes_[last].flags = (nodes_[last].flags | N_LIMITS_ALWAYS) & ~N_NOLIMITS;
      else
        nodes_[last].flags = (nodes_[last].flags | N_NOLIMITS) & ~N_LIMITS_ALWAYS;
      return;
    }
    case S_DISPLAYSTYLE:
    case S_TEXTSTYLE:
    case S_SCRIPTSTYLE:
    case S_SCRIPTSCRIPTSTYLE: {
      // Applies to the rest of the container, as in TeX. The text is written as the attributes of
      // an mstyle when the frame closes, while display decides at once how the scripts inside are
      // placed.
      frame s = child_frame(F_IMPLICIT);
      s.sub = I_STYLE;
      s.display = id == S_DISPLAYSTYLE;
      s.text = id == S_DISPLAYSTYLE  ? "displaystyle=\"true\" scriptlevel=\"0\""
               : id == S_TEXTSTYLE   ? "displaystyle=\"false\" scriptlevel=\"0\""
               : id == S_SCRIPTSTYLE ? "displaystyle=\"false\" scriptlevel=\"1\""
                                     : "displaystyle=\"false\" scriptlevel=\"2\"";
      push(s);
      return;
    }
    case S_OPERATORNAME: {
      // Builds the name from raw text, since a name is one mi and not a row of letters. Letters,
      // digits and a few signs are allowed, \, and its kin become thin spaces, and anything else
      // refuses the formula.
      bool star = pos_ < tex_.size() && tex_[pos_] == '*';
      if (star)
        pos_++;
      std::string_view raw;
      if (!read_raw_group(raw))
        return fail();
      std::string word;
      for (size_t i = 0; i < raw.size(); i++) {
        char c = raw[i];
        if (is_letter(c) || is_digit(c) || c == '-' || c == '\'' || c == '*' || c == '.') {
          word += c == '-' ? std::string("\u2212") : std::string(1, c);
        } else if (c == '\\' && i + 1 < raw.size() && std::strchr(",;:! ", raw[i + 1])) {
          if (raw[i + 1] != '!')
            word += "\u2009";
          i++;
        } else if (c == '\\' && raw.substr(i).rfind("\\mathrm", 0) == 0) {
          // Six here and one from the loop pass the seven bytes of "\mathrm"; its braces are
          // dropped by the next branch.
          i += 6;
        } else if (c == '{' || c == '}' || is_space(c)) {
        } else if (c == '_' && i + 1 < raw.size()) {
          return fail();
        } else {
          return fail();
        }
      }
      if (word.empty())
        return fail();
      // An mi of one character is set in italics by default, so an operator name of one byte needs
      // mathvariant="normal"; longer names are upright without it.
      int n =
          token_copy(T_MI, word, word.size() == 1 ? "mathvariant=\"normal\"" : std::string_view());
      nodes_[n].flags |= N_FUNCTION | (star ? N_LIMITS_DISPLAY : 0);
      return deliver(n);
    }
    case S_MATHOP: return push_command(B_MATHOP, 1, f.display);
    // \mathbin, \mathrel and the others change only spacing in TeX. Their argument is passed on
    // unchanged and the class is lost.
    case S_MATHCLASS: return push_command(B_PASS, 1, f.display);
    case S_OVERSET:
    case S_STACKREL: return push_command(B_OVERSET, 2, false);
    case S_UNDERSET: return push_command(B_UNDERSET, 2, false);
    case S_NOT: f.pending_not = true; return;
    case S_PHANTOM: return push_command(B_PHANTOM, 1, f.display);
    case S_SMASH:
      if (next_is('[')) {
        std::string_view skip;
        if (!read_raw_bracket(skip))
          return fail();
      }
      return push_command(B_SMASH, 1, f.display);
    // The colour is read and dropped, and the second argument passes through, so its content is
    // kept in the ordinary colour.
    case S_TEXTCOLOR: {
      std::string_view color;
      if (!read_raw_group(color))
        return fail();
      return push_command(B_PASS, 1, f.display);
    }
    case S_TAG: {
      bool star = pos_ < tex_.size() && tex_[pos_] == '*';
      if (star)
        pos_++;
      std::string_view raw;
      if (!read_raw_group(raw))
        return fail();
      // A tag belongs to the row of the nearest environment or to the formula, so it is refused
      // inside a group or a \left pair, and a row can have only one. end_row clears has_tag for
      // the next row.
      frame *o = owner();
      if (!o || (o->kind != F_ENV && o->kind != F_ROOT) || o->has_tag)
        return fail();
      // \tag{1} is written as (1) and \tag*{1} as 1. Braces and backslashes are left out of the
      // text, so commands inside it are not carried out.
      std::string t = star ? std::string() : std::string("(");
      for (char c : raw)
        if (c != '{' && c != '}' && c != '\\')
          t += c;
      if (!star)
        t += ')';
      // serialize escapes markup but does not check encoding, so raw text from the formula has to
      // be checked before it goes into a node.
      if (!valid_xml_text(t))
        return fail();
      o->tag = token_copy(T_MTEXT, t);
      o->has_tag = true;
      return;
    }
    case S_LABEL: {
      std::string_view raw;
      if (!read_raw_group(raw))
        return fail();
      return;
    }
    case S_NONUMBER:
    case S_HLINE: return;
    case S_HSPACE:
    case S_KERN: return length_space(id == S_HSPACE, name);
    case S_NEWLINE: return next_row();
    case S_PMOD: return push_command(B_PMOD, 1, f.display);
    case S_MOD: return push_command(B_MOD, 1, f.display);
    case S_BMOD: return deliver(token(T_MO, "mod", "lspace=\"0.222em\" rspace=\"0.222em\""));
    case S_SUBSTACK: {
      skip_blanks();
      if (pos_ >= tex_.size() || tex_[pos_] != '{')
        return fail();
      // A sign of the braced form is required; the brace is consumed here and its partner ends the
      // table in close_group.
      pos_++;
      // \substack{a\\b} reads as a one-column table closed by its brace.
      frame e = child_frame(F_ENV);
      e.sub = E_SUBSTACK;
      e.display = false;
      push(e);
      return;
    }
    }
  }

  void length_space(bool braced, std::string_view name) {
    std::string_view raw;
    if (braced) {
      if (pos_ < tex_.size() && tex_[pos_] == '*')
        pos_++;
      if (!read_raw_group(raw))
        return fail();
    } else {
      skip_blanks();
      if (pos_ < tex_.size() && tex_[pos_] == '{') {
        if (!read_raw_group(raw))
          return fail();
      } else {
        // Without braces, as in \kern3mu, the length is the number with its blanks and then the
        // letters that follow. A blank after the unit keeps it apart from the formula: "\kern 2em
        // x" stops before x.
        size_t start = pos_;
        while (pos_ < tex_.size() && (is_digit(tex_[pos_]) || tex_[pos_] == '.' ||
                                      tex_[pos_] == '-' || is_space(tex_[pos_])))
          pos_++;
        while (pos_ < tex_.size() && is_letter(tex_[pos_]) && pos_ - start < 40)
          pos_++;
        raw = tex_.substr(start, pos_ - start);
      }
    }
    size_t i = 0;
    while (i < raw.size() && is_space(raw[i]))
      i++;
    bool negative = i < raw.size() && raw[i] == '-';
    if (negative)
      i++;
    // Digits after the point count with a scale that shrinks tenfold each time: 1.5 is 1, then 5 *
    // 0.1 on top. Reading it by hand keeps the result independent of the C locale.
    double value = 0, scale = 1;
    bool seen = false, point = false;
    for (; i < raw.size(); i++) {
      char c = raw[i];
      if (is_digit(c)) {
        seen = true;
        if (point) {
          scale /= 10;
          value += (c - '0') * scale;
        } else {
          value = value * 10 + (c - '0');
        }
      } else if (c == '.' && !point) {
        point = true;
      } else {
        break;
      }
    }
    while (i < raw.size() && is_space(raw[i]))
      i++;
    std::string_view unit = raw.substr(i);
    while (!unit.empty() && is_space(unit.back()))
      unit.remove_suffix(1);
    // Absolute units are turned into em as if one em were 10pt: an inch is 72.27pt and so 7.227em,
    // a centimetre 2.845em. A mu is an eighteenth of an em. An unknown or missing unit refuses the
    // formula.
    double em;
    if (unit == "em")
      em = value;
    else if (unit == "ex")
      em = value * 0.43;
    else if (unit == "pt")
      em = value / 10;
    else if (unit == "mu")
      em = value / 18;
    else if (unit == "mm")
      em = value * 0.2845;
    else if (unit == "cm")
      em = value * 2.845;
    else if (unit == "in")
      em = value * 7.227;
    else if (unit == "px")
      em = value / 16;
    else
      return fail();
    if (!seen)
      return fail();
    (void)name;
    // Negative and zero lengths are accepted but write nothing, in line with the negative spaces
    // in the symbol table.
    if (negative || em <= 0)
      return;
    // A huge length in the TeX must not push the rest of the formula out of reach, so the space
    // ends at 100em.
    if (em > 100)
      em = 100;
    int n = new_node(T_MSPACE);
    char buf[48];
    int len = std::snprintf(buf, sizeof buf, "width=\"%.3gem\"", em);
    set_attr_copy(n, std::string_view(buf, static_cast<size_t>(len)));
    deliver(n);
  }

  // Tables
  struct env_info {
    std::string_view name; // of a literal, so that its data ends in a NUL
    env_id id;
  };

  void begin_env() {
    std::string_view name;
    if (!read_raw_group(name))
      return fail();
    static const env_info envs[] = {
        {"matrix", E_MATRIX},    {"smallmatrix", E_MATRIX}, {"pmatrix", E_PMATRIX},
        {"bmatrix", E_BMATRIX},  {"Bmatrix", E_BBMATRIX},   {"vmatrix", E_VMATRIX},
        {"Vmatrix", E_VVMATRIX}, {"cases", E_CASES},        {"dcases", E_CASES},
        {"rcases", E_RCASES},    {"aligned", E_ALIGN},      {"align", E_ALIGN},
        {"align*", E_ALIGN},     {"alignat", E_ALIGN},      {"alignat*", E_ALIGN},
        {"alignedat", E_ALIGN},  {"flalign", E_ALIGN},      {"flalign*", E_ALIGN},
        {"eqnarray", E_ALIGN},   {"eqnarray*", E_ALIGN},    {"split", E_ALIGN},
        {"equation", E_GATHER},  {"equation*", E_GATHER},   {"gather", E_GATHER},
        {"gather*", E_GATHER},   {"gathered", E_GATHER},    {"multline", E_GATHER},
        {"multline*", E_GATHER}, {"displaymath", E_GATHER}, {"math", E_GATHER},
        {"array", E_ARRAY},      {"subarray", E_ARRAY},     {"darray", E_ARRAY}};
    const env_info *found = nullptr;
    for (auto &e : envs)
      if (name == e.name)
        found = &e;
    if (!found)
      return fail();
    frame e = child_frame(F_ENV);
    e.sub = found->id;
    // Keeps the name from the list, so that end_env can compare it: \begin{align} is not closed by
    // \end{align*}, although both have the same env_id.
    e.text = found->name.data();
    // The rows of the align and gather families and of dcases are set in display style, even
    // within an inline formula; matrices and plain cases keep the inherited style, which
    // child_frame starts with, only if these tests hold.
    e.display = found->id == E_ALIGN || found->id == E_GATHER || name == "dcases";
    // These take the number of column pairs as an argument. The columns are counted as they come,
    // so the number is read and dropped.
    if (name == "alignat" || name == "alignat*" || name == "alignedat") {
      std::string_view count;
      if (!read_raw_group(count))
        return fail();
    }
    if (found->id == E_ARRAY) {
      if (next_is('[')) {
        std::string_view skip;
        if (!read_raw_bracket(skip))
          return fail();
      }
      std::string_view columns;
      if (!read_raw_group(columns))
        return fail();
      // The whole specification is checked once here, so column_align can later ask for single
      // letters without dealing with errors.
      if (column_letter(columns, -1) != 'x')
        return fail();
      e.columns = columns;
    }
    push(e);
  }

  void end_env() {
    std::string_view name;
    if (!read_raw_group(name))
      return fail();
    close_implicit();
    if (!ok_)
      return;
    frame &e = top();
    // Fails on a stray \end, on a name that does not match, and on a group or \left left open
    // inside, since that frame would then be on top. A \substack is closed only by its brace.
    if (e.kind != F_ENV || e.sub == E_SUBSTACK || name != e.text)
      return fail();
    int n = finish_table(e);
    if (n < 0)
      return fail();
    frames_.pop_back();
    deliver(n);
  }

  const char *column_align(frame &e, int column) {
    // Columns alternate right and left, so that in "a &= b" the two sides meet at the relation:
    // column 0 ends and column 1 starts there.
    if (e.sub == E_ALIGN)
      return column % 2 == 0 ? "columnalign=\"right\"" : "columnalign=\"left\"";
    if (e.sub == E_CASES || e.sub == E_RCASES)
      return "columnalign=\"left\"";
    if (e.sub == E_ARRAY) {
      char c = column_letter(e.columns, column);
      return c == 'l' ? "columnalign=\"left\"" : c == 'r' ? "columnalign=\"right\"" : nullptr;
    }
    // No attribute leaves the column to MathML's default, which is centred.
    return nullptr;
  }

  // The alignment letter of an array's column (l, c or r; p{..}, m{..} and
  // b{..} read as l, and rules, @{..} and !{..} take no column), '\0' past
  // the last; with column -1, 'x' when the whole specification reads so and
  // '\0' when it does not.
  static char column_letter(std::string_view spec, int column) {
    // Counts only what makes a column: in "l|c@{:}p{2cm}" column 0 is l, column 1 is c, and column
    // 2 is the p, read as l. The rule and the @ group are passed over.
    int k = 0;
    for (size_t i = 0; i < spec.size(); i++) {
      char c = spec[i];
      if (c == '|' || c == ':' || is_space(c))
        continue;
      bool group = c == '@' || c == '!' || c == 'p' || c == 'm' || c == 'b';
      if (group) {
        size_t j = i + 1;
        while (j < spec.size() && is_space(spec[j]))
          j++;
        if (j >= spec.size() || spec[j] != '{')
          return '\0';
        int depth = 0;
        for (; j < spec.size(); j++) {
          if (spec[j] == '{')
            depth++;
          else if (spec[j] == '}' && --depth == 0)
            break;
        }
        if (j >= spec.size())
          return '\0';
        i = j;
        // i now stands on the closing brace, so the loop goes on behind the group; an @ or ! group
        // has no column to count.
        if (c == '@' || c == '!')
          continue;
        c = 'l';
      } else if (c != 'l' && c != 'c' && c != 'r') {
        return '\0';
      }
      if (k++ == column)
        return c;
    }
    return column < 0 ? 'x' : '\0';
  }

  // Ends the current cell of the table frame e.
  void end_cell(frame &e) {
    // The table and its row are made only when a cell ends, so an environment that turns out to
    // have a single line can do without them.
    if (e.table < 0)
      e.table = new_node(T_MTABLE);
    if (e.tr < 0)
      e.tr = new_node(T_MTR);
    int content = container_result(e);
    // An empty cell is an mtd without children, instead of one that holds an empty mrow; it still
    // takes its place in the row.
    if (e.count == 0)
      content = -1;
    int td = new_node(T_MTD);
    if (content >= 0) {
      if (e.count != 1)
        add_child(td, e.row);
      else {
        nodes_[content].prev = nodes_[content].next = -1;
        add_child(td, content);
      }
    }
    const char *align = column_align(e, e.column);
    if (align)
      set_attr(td, align);
    add_child(e.tr, td);
    e.column++;
    // Each cell starts with a new mrow and cleared marks, so a function name or \not at the end of
    // one cell has no effect on the next.
    e.row = new_node(T_MROW);
    e.count = 0;
    e.pending_func = false;
    e.pending_not = false;
  }

  void end_row(frame &e, bool last) {
    bool empty_row = e.column == 0 && e.count == 0 && !e.has_tag;
    if (last && empty_row && e.tr < 0)
      return;
    end_cell(e);
    if (e.has_tag) {
      // The tag becomes one more cell at the end of its row and gets no alignment attribute.
      int td = new_node(T_MTD);
      add_child(td, e.tag);
      add_child(e.tr, td);
      e.has_tag = false;
      e.tag = -1;
    }
    add_child(e.table, e.tr);
    e.tr = -1;
    e.column = 0;
  }

  void next_cell() {
    close_implicit();
    if (!ok_)
      return;
    frame &e = top();
    // An & needs an environment with columns: it is refused in gather-like environments, in
    // \substack, and in a formula whose rows stand outside any environment.
    if (e.kind != F_ENV || e.sub == E_GATHER || e.sub == E_SUBSTACK)
      return fail();
    end_cell(e);
  }

  void next_row() {
    // \\[2pt] and \\* take their options.
    if (pos_ < tex_.size() && tex_[pos_] == '*')
      pos_++;
    // next_is skips blanks and comments before it looks for the bracket. When there is none, the
    // position is put back to where the row really starts.
    size_t save = pos_;
    if (next_is('[')) {
      std::string_view skip;
      if (!read_raw_bracket(skip))
        return fail();
    } else {
      pos_ = save;
    }
    close_implicit();
    if (!ok_)
      return;
    frame &e = top();
    if (e.kind != F_ENV && e.kind != F_ROOT)
      return fail();
    // A line break at the top level turns the formula itself into a table; parse sees e.table set
    // and finishes it at the end.
    if (e.kind == F_ROOT && e.table < 0)
      e.table = new_node(T_MTABLE);
    end_row(e, false);
  }

  int finish_table(frame &e) {
    if (e.table < 0 && e.kind == F_ENV && e.sub == E_GATHER && !e.has_tag) {
      // equation: one line, no table
      return container_result(e);
    }
    if (e.table < 0)
      e.table = new_node(T_MTABLE);
    end_row(e, true);
    int table = e.table;
    if (e.display)
      set_attr(table, "displaystyle=\"true\"");
    const char *open = nullptr, *close = nullptr;
    switch (e.sub) {
    case E_PMATRIX:
      open = "(";
      close = ")";
      break;
    case E_BMATRIX:
      open = "[";
      close = "]";
      break;
    case E_BBMATRIX:
      open = "{";
      close = "}";
      break;
    case E_VMATRIX:
      open = "|";
      close = "|";
      break;
    case E_VVMATRIX:
      open = "‖";
      close = "‖";
      break;
    case E_CASES: open = "{"; break;
    case E_RCASES: close = "}"; break;
    default: break;
    }
    // Only the matrix forms with fences and the cases forms need a row around the table. \cases
    // has a delimiter on the left only and rcases on the right only, both stretching to the
    // table's height.
    if (!open && !close)
      return table;
    int row = new_node(T_MROW);
    if (open)
      add_child(row, token(T_MO, open, "stretchy=\"true\" form=\"prefix\""));
    add_child(row, table);
    if (close)
      add_child(row, token(T_MO, close, "stretchy=\"true\" form=\"postfix\""));
    return row;
  }

  // Used for a tagged formula of one line: the content, a space of two em and the tag, side by
  // side in one row.
  int with_tag(int content, int tag) {
    int row = new_node(T_MROW);
    add_child(row, content);
    add_child(row, space(36));
    add_child(row, tag);
    return row;
  }

  std::string_view tex_;
  const symbol_index &symbols_ = symbol_table();
  bool display_;
  // A byte offset into tex_. continue_text moves it back to read a \text group a second time, as
  // math and text; elsewhere it only goes forward, apart from the restored blanks in next_row.
  size_t pos_ = 0;
  bool ok_ = true;
  // The node of the script built last, or -1. It is compared with the last item of the row, so it
  // has no effect once another item follows the script.
  int fresh_script_ = -1;
  std::vector<frame> &frames_;
};

// Writes the tree from root without recursion at w, which has room for the
// longest text the nodes could take (the parser's bound); returns the end.
char *serialize(const parser &p, int root, parse_space &space, char *w) {
  // A tag's sixteen bytes go in one move; the room has sixteen to spare.
  auto put_open = [&w](const tag_text &t) { std::memcpy(w, &t, 16); };
  auto put_close = [&w](const tag_text &t) {
    // The whole half is copied and w moves on by the real length: for "</mi>" sixteen bytes are
    // written and five are kept. The next write covers the rest.
    std::memcpy(w, reinterpret_cast<const char *>(&t) + 16, 16);
    w += t.close_len;
  };
  // Descending pushes the node whose children follow; a node with none is
  // closed at once, and then the ancestors that have no next sibling.
  // The stack holds ancestors: never more than there are nodes.
  if (space.stack.size() < p.used_)
    space.stack.resize(p.used_);
  int *stack = space.stack.data();
  size_t depth = 0;
  const node *nodes = p.nodes_;
  int at = root;
  for (;;) {
    const node &n = nodes[at];
    const tag_text &name = tag_texts[n.tag];
    put_open(name);
    // The sixteen bytes already include the ">". With attributes, the blank is written over it and
    // a new one follows them; without, w just steps past it.
    if (n.attr_len) {
      w += name.open_len;
      *w++ = ' ';
      std::memcpy(w, n.attr_ptr ? n.attr_ptr : p.arena_.data() + n.attr, n.attr_len);
      w += n.attr_len;
      *w++ = '>';
    } else {
      w += name.open_len + 1;
    }
    if (is_token(n.tag)) {
      const char *text = n.text_ptr ? n.text_ptr : p.arena_.data() + n.text;
      // Most tokens are one letter, digit or sign.
      if (n.text_len == 1 && !markup[static_cast<unsigned char>(text[0])]) {
        *w++ = text[0];
      } else {
        for (uint32_t i = 0; i < n.text_len; i++) {
          char c = text[i];
          if (!markup[static_cast<unsigned char>(c)]) {
            *w++ = c;
          } else if (c == '<') {
            std::memcpy(w, "&lt;", 4);
            w += 4;
          } else if (c == '>') {
            std::memcpy(w, "&gt;", 4);
            w += 4;
          } else {
            std::memcpy(w, "&amp;", 5);
            w += 5;
          }
        }
      }
    } else if (n.first >= 0) {
      // A node with children is pushed and closed later, on the way back. A node without any, such
      // as mspace or an empty mrow, falls through and is closed at once.
      stack[depth++] = at;
      at = n.first;
      continue;
    }
    put_close(name);
    for (;;) {
      // Tested before the sibling link is read, so the walk ends at the root and the stack is
      // never popped when it is empty.
      if (at == root)
        return w;
      int next = nodes[at].next;
      if (next >= 0) {
        at = next;
        break;
      }
      // With no sibling left, the parent's children are done, so its closing tag is written and
      // the loop looks for the parent's own sibling.
      at = stack[--depth];
      put_close(tag_texts[nodes[at].tag]);
    }
  }
}

// Writes s at w with <, > and & escaped (w has room for five bytes a byte);
// returns the end, or null when s holds a byte that is not valid UTF-8 or
// a character XML does not allow.
char *put_escaped(char *w, std::string_view s) {
  const char *p = s.data(), *end = p + s.size();
  while (p < end) {
#if defined(__SSE2__)
    // Sixteen bytes at a time while none is a control byte other than a
    // blank, a byte beyond ASCII or one of < > &, as most of a formula's
    // bytes are; a block with one is copied up to it.
    while (end - p >= 16) {
      // Tabs and line ends are below 0x20 but need no escaping, so they are taken out of the
      // control bytes found further down.
      __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
      __m128i blank = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\n')),
                                                _mm_cmpeq_epi8(v, _mm_set1_epi8('\t'))),
                                   _mm_cmpeq_epi8(v, _mm_set1_epi8('\r')));
      // The comparison with 0x20 is signed: bytes from 0x80 up count as negative and are caught by
      // the same test as control characters.
      __m128i special = _mm_or_si128(
          _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('<')),
                       _mm_cmpeq_epi8(v, _mm_set1_epi8('>'))),
          _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('&')),
                       _mm_andnot_si128(blank, _mm_cmplt_epi8(v, _mm_set1_epi8(0x20)))));
      unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(special));
      // Stored before the mask is looked at. At least sixteen source bytes remain, and the buffer
      // has five for each, so there is room; w moves on only by the bytes that were clean.
      _mm_storeu_si128(reinterpret_cast<__m128i *>(w), v);
      if (mask) {
        // The lowest set bit is the first byte that needs care; those before it have just been
        // copied.
        unsigned n = static_cast<unsigned>(__builtin_ctz(mask));
        w += n;
        p += n;
        break;
      }
      w += 16;
      p += 16;
    }
#endif
    // Then eight at a time.
    while (end - p >= 8) {
      uint64_t word;
      std::memcpy(&word, p, 8);
      constexpr uint64_t ones = 0x0101010101010101u, highs = 0x8080808080808080u;
      // Subtracting 0x20 from each byte sets its high bit when the byte is smaller, and the terms
      // with ones find a zero byte after the xor with < > or &. A borrow may mark a further byte
      // wrongly, which only sends the block to the byte loop below.
      uint64_t low = (word - 0x20 * ones) & ~word;
      uint64_t lt = word ^ ('<' * ones), gt = word ^ ('>' * ones), amp = word ^ ('&' * ones);
      uint64_t special =
          low | word | ((lt - ones) & ~lt) | ((gt - ones) & ~gt) | ((amp - ones) & ~amp);
      if (special & highs)
        break;
      std::memcpy(w, p, 8);
      w += 8;
      p += 8;
    }
    // Then byte by byte up to the next special byte or block.
    for (;;) {
      if (p == end)
        return w;
      unsigned char c = static_cast<unsigned char>(*p);
      if ((c < 0x20 && c != '\n' && c != '\t' && c != '\r') || c >= 0x80 || markup[c])
        break;
      *w++ = static_cast<char>(c);
      p++;
      // Goes back to the block loops as soon as one ordinary byte has been passed and eight are
      // left, so a special byte slows down only its surroundings.
      if (end - p >= 8)
        break;
    }
    if (p == end)
      break;
    // The loop above may have stopped at an ordinary byte just to return to the blocks. In that
    // case nothing is written here and the outer loop starts again at the same byte.
    unsigned char c = static_cast<unsigned char>(*p);
    if (c >= 0x20 && c < 0x80) {
      if (c == '<') {
        std::memcpy(w, "&lt;", 4);
        w += 4;
      } else if (c == '>') {
        std::memcpy(w, "&gt;", 4);
        w += 4;
      } else if (c == '&') {
        std::memcpy(w, "&amp;", 5);
        w += 5;
      } else {
        continue;
      }
      p++;
      continue;
    }
    // Reached by bytes beyond ASCII and by control bytes. Tabs and line ends are valid and come
    // back with length 1; other control characters give 0 and end the writing.
    uint32_t code;
    size_t i = static_cast<size_t>(p - s.data());
    size_t n = utf8_length(s, i, &code);
    if (n == 0)
      return nullptr;
    for (size_t k = 0; k < n; k++)
      w[k] = p[k];
    w += n;
    p += n;
  }
  return w;
}

} // namespace

struct mathml_state {
  tex_macro_table macros;
  parse_space space;
};

// Defined here, where mathml_state is a complete type, as making and deleting one requires.
mathml_converter::mathml_converter() : state_(new mathml_state) {}
mathml_converter::~mathml_converter() = default;

// Writes the MathML of the parsed formula with tex as its annotation into
// the space's text; false when tex is not text that XML allows.
static bool write_math(parser &p, int root, std::string_view tex, bool display,
                       parse_space &space) {
  static constexpr char open_block[] = "<math display=\"block\"><semantics>";
  static constexpr char open_inline[] = "<math><semantics>";
  static constexpr char annotation[] = "<annotation encoding=\"application/x-tex\">";
  static constexpr char close[] = "</annotation></semantics></math>";
  // The largest the output can be: both fixed parts, the parser's bound and five bytes for each
  // byte of the annotation. The longer of the two openings is counted in both styles.
  size_t need = sizeof open_block + p.bound_ + sizeof annotation + 5 * tex.size() + sizeof close;
  if (need > space.text_room) {
    // Doubles the old room so that growing formulas do not allocate each time, but adds no more
    // than a mebibyte beyond the need: with 10000 bytes there and 12000 needed, it becomes 20000.
    size_t room = std::max(need, std::min(2 * space.text_room, need + (size_t{1} << 20)));
    // The old buffer goes first, so that the two are not held at once, and text_room is zeroed
    // before new, which may throw: the next formula then does not count on room that is gone.
    space.text.reset();
    space.text_room = 0;
    space.text.reset(new char[room]);
    space.text_room = room;
  }
  char *start = space.text.get(), *w = start;
  if (display) {
    std::memcpy(w, open_block, sizeof open_block - 1);
    w += sizeof open_block - 1;
  } else {
    std::memcpy(w, open_inline, sizeof open_inline - 1);
    w += sizeof open_inline - 1;
  }
  w = serialize(p, root, space, w);
  std::memcpy(w, annotation, sizeof annotation - 1);
  w += sizeof annotation - 1;
  // The annotation is the formula as it was given, not its expansion. This is also where its bytes
  // are checked; on failure text_len is not updated and the caller reports false.
  w = put_escaped(w, tex);
  if (!w)
    return false;
  std::memcpy(w, close, sizeof close - 1);
  w += sizeof close - 1;
  space.text_len = static_cast<size_t>(w - start);
  return true;
}

// Appends to out, and only after the conversion has succeeded, so a refused formula leaves out
// unchanged.
bool mathml_converter::convert(std::string_view tex, bool display, std::string &out) noexcept {
  std::string_view mathml;
  if (!convert(tex, display, &mathml))
    return false;
  try {
    out.append(mathml);
  } catch (...) {
    return false;
  }
  return true;
}

// The view points into the converter's own buffer and holds until the next call, which overwrites
// or frees it. Exceptions such as a lack of memory end in false, since the function is noexcept.
bool mathml_converter::convert(std::string_view tex, bool display,
                               std::string_view *mathml) noexcept {
  parse_space &space = state_->space;
  // What a long formula needed is not kept for the next.
  if (space.text_room > (size_t{1} << 22)) {
    space.text.reset();
    space.text_room = 0;
  }
  try {
    tex_macro_table &macros = state_->macros;
    // A formula that defines no macro and uses none, as most do, is parsed
    // as it is; before any macro is defined, only a formula that the parser
    // refuses is looked at for definitions.
    if (macros.map.empty() || !needs_expansion(tex, macros)) {
      parser p(tex, display, space);
      int root = p.parse();
      if (root >= 0) {
        if (!write_math(p, root, tex, display, space))
          return false;
        *mathml = std::string_view(space.text.get(), space.text_len);
        return true;
      }
      // If macros were known, the test above has already found none in this formula, and the
      // refusal is final. If none were known, the formula may define its own, which the parser
      // refuses because \newcommand and the like are not in its symbol table.
      if (!macros.map.empty() || !needs_expansion(tex, macros))
        return false;
    }
    // Checked up front, so that the expander copies and splits only valid characters.
    if (!valid_xml_text(tex))
      return false;
    // Each formula that is expanded adds to the document's allowance in proportion to its size: 50
    // bytes bring 400 bytes and 100 calls.
    macros.bytes_left += expansion_factor * tex.size();
    macros.expansions_left += expansions_per_byte * tex.size();
    std::string expanded;
    expander e(tex, macros);
    if (!e.run(expanded))
      return false;
    // The nodes are views of expanded, which therefore has to live until write_math is done. What
    // goes into the annotation is still tex.
    parser p(expanded, display, space);
    int root = p.parse();
    if (root < 0 || !write_math(p, root, tex, display, space))
      return false;
    *mathml = std::string_view(space.text.get(), space.text_len);
    return true;
  } catch (...) {
    return false;
  }
}

void mathml_converter::learn(std::string_view text) noexcept {
  try {
    // A definition that does not close reads to the end of the text: the
    // bytes read in all are bounded, so that text full of them stays linear.
    size_t budget = 4 * text.size() + min_expansion_room;
    // The budget above is four times the text and a floor of 65536 bytes, charged with what each
    // attempt has read.
    const char *p = text.data(), *end = p + text.size();
    while ((p = static_cast<const char *>(std::memchr(p, '\\', static_cast<size_t>(end - p))))) {
      const char *command = p++;
      while (p < end && is_letter(*p))
        p++;
      if (p == command + 1) {
        if (p < end)
          p++;
        continue;
      }
      // Other commands are passed over by their name alone, and the search goes on right behind
      // it.
      if (!is_definition(std::string_view(command + 1, static_cast<size_t>(p - command - 1))))
        continue;
      // The expander gets the rest of the text, as the end of the definition is not known yet, and
      // stores the macro in the converter's table.
      expander e(std::string_view(command, static_cast<size_t>(end - command)), state_->macros);
      size_t read;
      bool whole = e.define_first(&read);
      // After a whole definition the search continues behind it, so commands in its body are not
      // taken up as definitions on their own. After a broken one it continues right behind the
      // command's name.
      if (whole)
        p = command + read;
      if (read >= budget)
        break;
      budget -= read;
    }
  } catch (...) {
  }
}

bool mathml_converter::may_define_macros(std::string_view text) noexcept {
  // An empty view may have a null pointer, which memchr must not be given even for a length of
  // zero.
  if (text.empty())
    return false;
  const char *p = text.data(), *end = p + text.size();
  while ((p = static_cast<const char *>(std::memchr(p, '\\', static_cast<size_t>(end - p))))) {
    const char *word = ++p;
    // Most commands are refused by their first letter, which no name that
    // is_definition knows starts with.
    if (p == end ||
        (*p != 'n' && *p != 'r' && *p != 'p' && *p != 'd' && *p != 'g' && *p != 'D' && *p != 'l'))
      continue;
    while (p < end && is_letter(*p))
      p++;
    if (is_definition(std::string_view(word, static_cast<size_t>(p - word))))
      return true;
  }
  // Prose decodes &#92; and &bsol; to the backslash of a definition.
  for (p = text.data();
       (p = static_cast<const char *>(std::memchr(p, '&', static_cast<size_t>(end - p))));) {
    p++;
    // The name is compared only when five bytes are left, so the end of the text is not passed.
    if (end - p >= 5 && std::memcmp(p, "bsol;", 5) == 0)
      return true;
    if (p == end || *p != '#')
      continue;
    p++;
    bool hex = p < end && (*p == 'x' || *p == 'X');
    if (hex)
      p++;
    uint32_t value = 0;
    // Stops once the value is beyond the last code point, so a long run of digits cannot overflow
    // 32 bits. For "&#92;" it goes from 9 to 92, the backslash; for "&#x5c;" from 5 to 5 * 16 +
    // 12, the same.
    for (; p < end && value <= 0x10FFFF; p++) {
      char c = *p;
      int digit = is_digit(c)                   ? c - '0'
                  : hex && c >= 'a' && c <= 'f' ? c - 'a' + 10
                  : hex && c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                : -1;
      if (digit < 0)
        break;
      value = value * (hex ? 16 : 10) + static_cast<uint32_t>(digit);
    }
    if (value == '\\')
      return true;
  }
  return false;
}
