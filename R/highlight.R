# R code in colour from R's own parser: render_markdown() hands this
# function to its routine, which calls it only for a document that holds R
# code blocks to highlight, with their texts, and writes each block with the
# tokens it gives (src/render/highlight.h, give_parser_tokens). The code is
# parsed, never evaluated.

# The classes of tokens as the native highlighter numbers them (token_class
# in src/render/highlight.h), by the names of their HTML classes.
token_classes <- c(kw = 1L, st = 2L, co = 3L, dv = 4L, fu = 5L, op = 6L, cn = 7L, at = 8L,
                   pp = 9L, va = 10L)

# The class of each terminal token of R's parser that is not plain (names,
# brackets and separators are), as the native tokenizer classes the same
# text, and argument names as attributes. NUM_CONST holds TRUE, NA, Inf and
# the like too, which are constants.
parser_token_classes <- local({
  classes <- list(
    co = c("COMMENT", "LINE_DIRECTIVE"), st = "STR_CONST", dv = "NUM_CONST",
    cn = "NULL_CONST", fu = "SYMBOL_FUNCTION_CALL", at = "SYMBOL_SUB",
    kw = c("IF", "ELSE", "REPEAT", "WHILE", "FOR", "IN", "NEXT", "BREAK", "FUNCTION",
           "'\\\\'"),
    op = c("LEFT_ASSIGN", "RIGHT_ASSIGN", "EQ_ASSIGN", "EQ_SUB", "EQ_FORMALS", "PIPE",
           "PIPEBIND", "SPECIAL", "NS_GET", "NS_GET_INT", "GT", "GE", "LT", "LE", "EQ", "NE",
           "AND", "OR", "AND2", "OR2", "'+'", "'-'", "'*'", "'/'", "'^'", "'!'", "'~'", "'?'",
           "':'", "'$'", "'@'"))
  stats::setNames(rep(token_classes[names(classes)], lengths(classes)), unlist(classes))
})

# For each code, the records of its tokens (line and column of the first
# character, of the last, class), or NULL where R's parser does not read it
# (incomplete code, console prompts), which the native tokenizer then
# colours. Outside a UTF-8 locale R's parser counts the columns of a
# document's UTF-8 text otherwise: NULL for every code.
r_code_tokens <- function(code) {
  tokens <- vector("list", length(code))
  if (native_utf8)
    for (i in seq_along(code)) tokens[i] <- list(parser_tokens(code[[i]]))
  tokens
}

parser_tokens <- function(code) {
  # A carriage return before a line feed ends a line for the reader but is
  # no blank to the parser; a space in its place keeps every column.
  code <- gsub("\r\n", " \n", code, fixed = TRUE)
  exprs <- tryCatch(suppressWarnings(parse(text = code, keep.source = TRUE)),
                    error = function(e) NULL)
  data <- if (!is.null(exprs)) utils::getParseData(exprs)
  if (!is.data.frame(data)) return(NULL)
  classes <- parser_token_classes[data$token]
  classes[data$token == "NUM_CONST" & grepl("^[A-Za-z]", data$text)] <- token_classes[["cn"]]
  keep <- data$terminal & !is.na(classes)
  as.vector(rbind(data$line1[keep], data$col1[keep], data$line2[keep], data$col2[keep],
                  unname(classes[keep])))
}
