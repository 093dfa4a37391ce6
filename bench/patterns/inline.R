# Inline notes and spans: the scans for a note's "]" and the walks back for a
# span's "[".
patterns <- list(
  list(name = "inlinenotes: a^[ repeated, never closed", n = 1000, extensions = "inlinenotes",
       footnotes = TRUE, make = function(n) strrep("a^[", n)),
  list(name = "inlinenotes: a^[ repeated, closed at the end", n = 1000,
       extensions = "inlinenotes", footnotes = TRUE,
       make = function(n) paste0(strrep("a^[", n), strrep("]", n))),
  list(name = "inlinenotes: notes with superscript", n = 1000,
       extensions = c("superscript", "inlinenotes"), footnotes = TRUE,
       make = function(n) strrep("a^[b `]` c^2^] ", n)),
  list(name = "inlinenotes: unclosed backtick runs of growing length", n = 1000,
       extensions = "inlinenotes", footnotes = TRUE,
       make = function(n) paste0("^[", paste0(strrep("`", (seq_len(n) %% 79) + 1), "x", collapse = " "))),
  list(name = "inlineattrs: [x]{ repeated", n = 1000, extensions = "inlineattrs",
       make = function(n) strrep("[x]{", n)),
  list(name = "inlineattrs: spans", n = 1000, extensions = "inlineattrs",
       make = function(n) strrep("[x *y*]{.c #i k=v} ", n)),
  list(name = "inlineattrs: [ repeated, then ]{} repeated", n = 1000, extensions = "inlineattrs",
       make = function(n) paste0(strrep("[", n), strrep("a]{.c}", n))),
  list(name = "inlineattrs: ]{} that close nothing", n = 1000, extensions = "inlineattrs",
       make = function(n) paste0(strrep("[a] ", n), strrep("a]{.c}", n))),
  list(name = "inlineattrs: spans that emphasis crosses", n = 1000, extensions = "inlineattrs",
       make = function(n) strrep("*a [b* c]{.x} ", n))
)
