// TeX to MathML Core, for the LaTeX that R documents write in their
// formulas. Pure C++: no engine and no R API, so the math extension's render
// hooks and the tests' routine can both call it.
#ifndef SCRIVLET_MATHML_H
#define SCRIVLET_MATHML_H

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

// The macros a document defines with \newcommand, \renewcommand, \def, \let and
// \DeclareMathOperator, in the order its formulas are converted, and the
// buffers that one formula's conversion leaves to the next.
struct mathml_state;

class mathml_converter {
public:
  mathml_converter();
  ~mathml_converter();
  mathml_converter(const mathml_converter &) = delete;
  mathml_converter &operator=(const mathml_converter &) = delete;

  // Appends <math>…</math> for tex to out and returns true; returns false,
  // with out unchanged, when the formula holds anything the converter does
  // not know. Definitions of macros in tex are kept for later formulas
  // either way. Throws nothing.
  bool convert(std::string_view tex, bool display, std::string &out) noexcept;

  // The same, with the MathML left in the converter's own buffer, which
  // mathml views until the next conversion.
  bool convert(std::string_view tex, bool display, std::string_view *mathml) noexcept;

  // Keeps the macros that text which is not a formula defines (a
  // document's front matter, raw TeX, prose between \( and \)) for the
  // formulas after it; ignores everything else in it. Throws nothing.
  void learn(std::string_view text) noexcept;

  // Whether text may define a macro: it names a definition command after a
  // backslash, or holds a character reference that may stand for one.
  static bool may_define_macros(std::string_view text) noexcept;

private:
  std::unique_ptr<mathml_state> state_;
};

#endif
