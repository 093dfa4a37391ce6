# Characters that pdflatex with inputenc cannot typeset by itself, mapped to
# commands of LaTeX and amssymb: the marks that R's console tools print,
# arrows, Greek letters, some symbols, and invisible characters mapped to
# nothing. Box drawing is left to pmboxdraw.
latex_character_map <- c(
  "2713" = "\\ensuremath{\\checkmark}", "2714" = "\\ensuremath{\\checkmark}",
  "2705" = "\\ensuremath{\\checkmark}", "2715" = "\\ensuremath{\\times}",
  "2716" = "\\ensuremath{\\times}", "2717" = "\\ensuremath{\\times}",
  "2718" = "\\ensuremath{\\times}", "274C" = "\\ensuremath{\\times}",
  "276F" = "\\textgreater{}", "276E" = "\\textless{}", "203A" = "\\guilsinglright{}",
  "2139" = "\\textbf{i}", "26A0" = "\\ensuremath{\\triangle}",
  "25CF" = "\\ensuremath{\\bullet}", "25CB" = "\\ensuremath{\\circ}",
  "25C9" = "\\ensuremath{\\odot}", "25EF" = "\\ensuremath{\\bigcirc}",
  "25A0" = "\\ensuremath{\\blacksquare}", "25AA" = "\\ensuremath{\\blacksquare}",
  "25A1" = "\\ensuremath{\\square}", "25AB" = "\\ensuremath{\\square}",
  "25B6" = "\\ensuremath{\\blacktriangleright}", "25BA" = "\\ensuremath{\\blacktriangleright}",
  "25C0" = "\\ensuremath{\\blacktriangleleft}", "25B2" = "\\ensuremath{\\blacktriangle}",
  "25BC" = "\\ensuremath{\\blacktriangledown}", "2610" = "\\ensuremath{\\square}",
  "2611" = "\\ensuremath{\\boxtimes}", "2612" = "\\ensuremath{\\boxtimes}",
  "2605" = "\\ensuremath{\\bigstar}", "2606" = "\\ensuremath{\\star}",
  "2665" = "\\ensuremath{\\heartsuit}", "2660" = "\\ensuremath{\\spadesuit}",
  "2663" = "\\ensuremath{\\clubsuit}", "2666" = "\\ensuremath{\\diamondsuit}",
  "2190" = "\\ensuremath{\\leftarrow}", "2191" = "\\ensuremath{\\uparrow}",
  "2192" = "\\ensuremath{\\rightarrow}", "2193" = "\\ensuremath{\\downarrow}",
  "2194" = "\\ensuremath{\\leftrightarrow}", "2195" = "\\ensuremath{\\updownarrow}",
  "2196" = "\\ensuremath{\\nwarrow}", "2197" = "\\ensuremath{\\nearrow}",
  "2198" = "\\ensuremath{\\searrow}", "2199" = "\\ensuremath{\\swarrow}",
  "21A9" = "\\ensuremath{\\hookleftarrow}", "21AA" = "\\ensuremath{\\hookrightarrow}",
  "21B5" = "\\ensuremath{\\hookleftarrow}", "21BA" = "\\ensuremath{\\circlearrowleft}",
  "21BB" = "\\ensuremath{\\circlearrowright}", "21D0" = "\\ensuremath{\\Leftarrow}",
  "21D1" = "\\ensuremath{\\Uparrow}", "21D2" = "\\ensuremath{\\Rightarrow}",
  "21D3" = "\\ensuremath{\\Downarrow}", "21D4" = "\\ensuremath{\\Leftrightarrow}",
  "21E2" = "\\ensuremath{\\dashrightarrow}", "27F5" = "\\ensuremath{\\longleftarrow}",
  "27F6" = "\\ensuremath{\\longrightarrow}", "27F9" = "\\ensuremath{\\Longrightarrow}",
  "2794" = "\\ensuremath{\\rightarrow}", "279C" = "\\ensuremath{\\rightarrow}",
  "27A4" = "\\ensuremath{\\blacktriangleright}",
  "2212" = "\\ensuremath{-}", "2264" = "\\ensuremath{\\leq}", "2265" = "\\ensuremath{\\geq}",
  "2260" = "\\ensuremath{\\neq}", "2248" = "\\ensuremath{\\approx}",
  "2261" = "\\ensuremath{\\equiv}", "221E" = "\\ensuremath{\\infty}",
  "2211" = "\\ensuremath{\\sum}", "220F" = "\\ensuremath{\\prod}",
  "221A" = "\\ensuremath{\\surd}", "2208" = "\\ensuremath{\\in}",
  "2209" = "\\ensuremath{\\notin}", "2200" = "\\ensuremath{\\forall}",
  "2203" = "\\ensuremath{\\exists}", "2205" = "\\ensuremath{\\emptyset}",
  "2207" = "\\ensuremath{\\nabla}", "2202" = "\\ensuremath{\\partial}",
  "222B" = "\\ensuremath{\\int}", "2227" = "\\ensuremath{\\wedge}",
  "2228" = "\\ensuremath{\\vee}", "2229" = "\\ensuremath{\\cap}",
  "222A" = "\\ensuremath{\\cup}", "2282" = "\\ensuremath{\\subset}",
  "2286" = "\\ensuremath{\\subseteq}", "22C5" = "\\ensuremath{\\cdot}",
  "2032" = "\\ensuremath{\\prime}", "2033" = "\\ensuremath{\\prime\\prime}",
  "2009" = "\\,", "202F" = "\\,", "2002" = "\\enskip{}", "2003" = "\\quad{}",
  "2011" = "\\mbox{-}", "2010" = "-", "200B" = "\\hspace{0pt}",
  "200C" = "", "200D" = "", "2060" = "", "FEFF" = "", "FE0E" = "", "FE0F" = "",
  "1F3FB" = "", "1F3FC" = "", "1F3FD" = "", "1F3FE" = "", "1F3FF" = "",
  "03B1" = "\\ensuremath{\\alpha}", "03B2" = "\\ensuremath{\\beta}",
  "03B3" = "\\ensuremath{\\gamma}", "03B4" = "\\ensuremath{\\delta}",
  "03B5" = "\\ensuremath{\\varepsilon}", "03B6" = "\\ensuremath{\\zeta}",
  "03B7" = "\\ensuremath{\\eta}", "03B8" = "\\ensuremath{\\theta}",
  "03B9" = "\\ensuremath{\\iota}", "03BA" = "\\ensuremath{\\kappa}",
  "03BB" = "\\ensuremath{\\lambda}", "03BC" = "\\ensuremath{\\mu}",
  "03BD" = "\\ensuremath{\\nu}", "03BE" = "\\ensuremath{\\xi}", "03BF" = "o",
  "03C0" = "\\ensuremath{\\pi}", "03C1" = "\\ensuremath{\\rho}",
  "03C2" = "\\ensuremath{\\varsigma}", "03C3" = "\\ensuremath{\\sigma}",
  "03C4" = "\\ensuremath{\\tau}", "03C5" = "\\ensuremath{\\upsilon}",
  "03C6" = "\\ensuremath{\\varphi}", "03C7" = "\\ensuremath{\\chi}",
  "03C8" = "\\ensuremath{\\psi}", "03C9" = "\\ensuremath{\\omega}",
  "0393" = "\\ensuremath{\\Gamma}", "0394" = "\\ensuremath{\\Delta}",
  "0398" = "\\ensuremath{\\Theta}", "039B" = "\\ensuremath{\\Lambda}",
  "039E" = "\\ensuremath{\\Xi}", "03A0" = "\\ensuremath{\\Pi}",
  "03A3" = "\\ensuremath{\\Sigma}", "03A5" = "\\ensuremath{\\Upsilon}",
  "03A6" = "\\ensuremath{\\Phi}", "03A8" = "\\ensuremath{\\Psi}",
  "03A9" = "\\ensuremath{\\Omega}", "2126" = "\\ensuremath{\\Omega}",
  "0391" = "A", "0392" = "B", "0395" = "E", "0396" = "Z", "0397" = "H", "0399" = "I",
  "039A" = "K", "039C" = "M", "039D" = "N", "039F" = "O", "03A1" = "P", "03A4" = "T",
  "03A7" = "X"
)

# Any character from U+0370 (Greek) on, which is when the mappings may be
# needed, and the box-drawing and block characters; both as UTF-8 bytes.
mapped_characters <- "[\\xCE-\\xF4]|\\xCD[\\xB0-\\xBF]"
box_characters <- "\\xE2(?:[\\x94\\x95][\\x80-\\xBF]|\\x96[\\x80-\\x9F])"

has_bytes <- function(pattern, text) {
  nzchar(text) && grepl(pattern, text, perl = TRUE, useBytes = TRUE)
}

# Any other character that inputenc does not know becomes a small framed
# code point instead of an error; inputenc's internals differ between LaTeX
# releases, so the fallback is set only where they are the known ones.
unknown_character_fallback <- c(
  "\\makeatletter",
  "\\@ifundefined{UTFviii@hexcodepoint}{}{\\@ifundefined{decode@UTFviii}{}{%",
  "\\def\\scrivlet@unknown#1:#2\\relax{\\fbox{\\tiny\\UTFviii@hexcodepoint{\\the\\numexpr\\decode@UTFviii#2\\relax}}}%",
  "\\def\\UTFviii@undefined@err#1{\\expandafter\\scrivlet@unknown\\string#1\\relax}}}",
  "\\makeatother")

# The mappings as declarations for a standalone preamble (where the body is
# not at hand: the page is put together from the tree's facts).
latex_characters <- function() {
  c(sprintf("\\DeclareUnicodeCharacter{%s}{%s}", names(latex_character_map), latex_character_map),
    unknown_character_fallback)
}

# The mappings applied to a fragment's text, outside its Verbatim blocks
# (where only a preamble's declarations reach): a fragment then compiles in
# a preamble of its own that loads amssymb, and an emoji becomes its framed
# code point. Text without such characters is returned as it is.
map_latex_characters <- function(body) {
  if (!has_bytes(mapped_characters, body)) return(body)
  pieces <- split_verbatim(body)
  prose <- c(TRUE, FALSE)[(seq_along(pieces) - 1L) %% 2L + 1L]
  text <- pieces[prose]
  # Every character that has a mapping, found in one pass; each distinct one
  # is looked up once.
  where <- gregexpr(mappable_pattern, text, perl = TRUE)
  if (any(vapply(where, function(w) w[[1L]] > 0L, logical(1)))) {
    found <- regmatches(text, where)
    chars <- unique(unlist(found))
    values <- vapply(chars, function(ch) latex_character_replacement(utf8ToInt(ch)), "")
    regmatches(text, where) <- lapply(found, function(f) unname(values[f]))
  }
  pieces[prose] <- text
  mapped <- utf8_text(paste(pieces, collapse = ""))
  attributes(mapped) <- attributes(body)
  mapped
}

# The characters latex_character_replacement maps: the listed ones, emoji
# and other pictographs.
mappable_pattern <- paste0("[", paste0("\\x{", names(latex_character_map), "}", collapse = ""),
                           "\\x{2600}-\\x{27BF}\\x{1F000}-\\x{1FAFF}]")

# The mapping of one code point, a framed code point for an emoji or other
# pictograph, or NULL for a character that is left as it is.
latex_character_replacement <- function(point) {
  code <- sprintf("%04X", point)
  value <- latex_character_map[code]
  if (!is.na(value)) return(unname(value))
  if ((point >= 0x1F000 && point <= 0x1FAFF) || (point >= 0x2600 && point <= 0x27BF))
    return(sprintf("\\fbox{\\tiny U+%s}", code))
  NULL
}

# The text cut before each "\begin{Verbatim}" line and after each
# "\end{Verbatim}" line: prose and code alternate, prose first. Offsets are
# bytes, so that a large text is cut in one pass.
split_verbatim <- function(body) {
  Encoding(body) <- "bytes"
  starts <- gregexpr("(?m)^\\\\begin\\{Verbatim\\}", body, perl = TRUE, useBytes = TRUE)[[1]]
  if (starts[[1]] < 0L) return(utf8_text(body))
  ends <- gregexpr("(?m)^\\\\end\\{Verbatim\\}\\n?", body, perl = TRUE, useBytes = TRUE)[[1]]
  end_at <- if (ends[[1]] < 0L) integer() else ends + attr(ends, "match.length")
  size <- nchar(body, "bytes")
  from <- integer(2L * length(starts) + 1L)
  to <- from
  k <- 0L
  next_from <- 1L
  j <- 1L
  for (start in starts) {
    if (start < next_from) next
    while (j <= length(end_at) && end_at[[j]] <= start) j <- j + 1L
    close <- if (j <= length(end_at)) end_at[[j]] else size + 1L
    from[k + 1:2] <- c(next_from, start)
    to[k + 1:2] <- c(start - 1L, close - 1L)
    k <- k + 2L
    next_from <- close
  }
  from[[k + 1L]] <- next_from
  to[[k + 1L]] <- size
  utf8_text(substring(body, from[seq_len(k + 1L)], to[seq_len(k + 1L)]))
}

utf8_text <- function(bytes) {
  Encoding(bytes) <- "UTF-8"
  bytes
}
