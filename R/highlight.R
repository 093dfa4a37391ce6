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
  structure(rep(unname(token_classes[names(classes)]), lengths(classes)),
            names = unlist(classes, use.names = FALSE))
})

# R's parser, keeping the source, takes a few microseconds a statement, and
# time quadratic in the length of a run of lines that hold only comments;
# a block costs some statements more. Past these counts in a document's R
# code (some 0.2 s of parsing), its other R blocks are left to the native
# tokenizer, so that a render of 1 MB stays well under a second.
parser_budget <- c(statements = 100000, comment_lines = 20000, block = 4)

# For each code, the records of its tokens (line and column of the first
# character, of the last, class), or NULL where R's parser does not read it
# (incomplete code, console prompts), which the native tokenizer then
# colours. The codes are parsed as one text, and one by one only when that
# fails. Outside a UTF-8 locale R's parser counts the columns of a
# document's UTF-8 text otherwise: NULL for every code.
r_code_tokens <- function(code) {
  tokens <- vector("list", length(code))
  if (!native_utf8 || !length(code)) return(tokens)
  # A carriage return before a line feed ends a line for the reader but is
  # no blank to the parser; a space in its place keeps every column.
  code <- gsub("\r\n", " \n", code, fixed = TRUE, useBytes = TRUE)
  code <- paste0(code, ifelse(endsWith(code, "\n"), "", "\n"))
  cost <- cumsum(byte_count(code, "[\n;]") + parser_budget[["block"]])
  comment_lines <- gsub("(^|\n)[ \t]*#", "\\1\001", code, perl = TRUE, useBytes = TRUE)
  comments <- cumsum(byte_count(comment_lines, "\001"))
  parsed <- which(cost <= parser_budget[["statements"]] &
                  comments <= parser_budget[["comment_lines"]])
  found <- parsed_blocks(code[parsed])
  if (is.null(found)) {
    parsed <- parsed[vapply(code[parsed], parses, TRUE, USE.NAMES = FALSE)]
    found <- parsed_blocks(code[parsed])
  }
  if (!is.null(found)) tokens[parsed] <- found
  tokens
}

# How many bytes of each code the class of bytes matches.
byte_count <- function(code, bytes) {
  nchar(code, "bytes") - nchar(gsub(bytes, "", code, perl = TRUE, useBytes = TRUE), "bytes")
}

parses <- function(code) {
  !is.null(tryCatch(suppressWarnings(parse(text = code, keep.source = FALSE)),
                    error = function(e) NULL))
}

# The records of each code, each ending in a line feed, parsed as one text;
# NULL when that does not parse, or when a token or a statement runs from one
# code into the next (f( in one, x) in the next).
parsed_blocks <- function(code) {
  if (!length(code)) return(list())
  # The parse data is kept whatever the session's option says.
  old <- options(keep.parse.data = TRUE)
  on.exit(options(old))
  exprs <- tryCatch(suppressWarnings(parse(text = paste(code, collapse = ""),
                                           keep.source = TRUE)),
                    error = function(e) NULL)
  data <- if (!is.null(exprs)) utils::getParseData(exprs)
  if (!is.data.frame(data)) return(NULL)
  first <- cumsum(c(1L, byte_count(code[-length(code)], "\n")))
  block <- findInterval(data$line1, first)
  if (any((data$terminal | data$parent == 0L) & findInterval(data$line2, first) != block))
    return(NULL)
  classes <- parser_token_classes[data$token]
  numbers <- which(data$token == "NUM_CONST")
  classes[numbers[grepl("^[A-Za-z]", data$text[numbers])]] <- token_classes[["cn"]]
  keep <- data$terminal & !is.na(classes)
  block <- block[keep]
  start <- first[block] - 1L
  records <- rbind(data$line1[keep] - start, data$col1[keep], data$line2[keep] - start,
                   data$col2[keep], unname(classes[keep]))
  columns <- split(seq_along(block), factor(block, levels = seq_along(code)))
  lapply(unname(columns), function(j) as.vector(records[, j]))
}
