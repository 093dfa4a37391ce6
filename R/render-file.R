file_formats <- c(html = "html", tex = "latex", man = "man", md = "commonmark",
                  xml = "xml", txt = "text",
                  structure(rep("man", 9L), names = as.character(1:9)))

render_file <- function(input, output, format = NULL, extensions = default_extensions,
                        footnotes = FALSE, smart = FALSE, hardbreaks = FALSE,
                        normalize = FALSE, sourcepos = FALSE, width = 0L,
                        standalone = FALSE, encoding = "UTF-8",
                        safe = getOption("scrivlet.safe", FALSE), math = NULL,
                        evaluate = TRUE, envir = globalenv(), highlight = NULL) {
  if (!is_string(input) || !nzchar(input))
    stop("'input' must be a single file name.", call. = FALSE)
  if (!is_string(output) || !nzchar(output))
    stop("'output' must be a single file name.", call. = FALSE)
  if (!file.exists(input))
    stop(sprintf("File '%s' does not exist.", input), call. = FALSE)
  if (dir.exists(input))
    stop(sprintf("'%s' is a folder, not a Markdown file.", input), call. = FALSE)
  format <- format %||% format_from_file_name(output)
  # A chapter that names no bibliography cites from its book's.
  outer_input <- citation_context$input
  citation_context$input <- normalizePath(input)
  on.exit(citation_context$input <- outer_input, add = TRUE)
  target <- writable_target(output)
  # A man page's section is the one its file name ends in, unless one is given.
  if (isTRUE(standalone)) standalone <- standalone_options()
  if (inherits(standalone, "scrivlet_standalone") && is.null(standalone$section) &&
      grepl("\\.[1-9]$", output))
    standalone$section <- sub("^.*\\.", "", output)
  if (same_file(input, target))
    stop(sprintf("'output' names the same file as 'input' ('%s'); give another output file.",
                 output), call. = FALSE)
  # R Markdown's code is in colour unless asked otherwise.
  if (is.null(highlight) && rmarkdown_file(input)) highlight <- TRUE
  # R Markdown runs unless asked not to; in safe mode no code ever runs.
  if (!identical(safe, FALSE) && !identical(safe, TRUE)) safe <- flag(safe, "safe")
  # R Markdown is read with the syntax its documents use, run or not.
  if (rmarkdown_file(input)) {
    if (missing(extensions)) extensions <- document_extensions
    if (missing(footnotes)) footnotes <- TRUE
    if (missing(smart)) smart <- TRUE
  }
  if (!safe && flag(evaluate, "evaluate") && rmarkdown_file(input)) {
    args <- list(extensions = extensions, footnotes = footnotes, smart = smart,
                 hardbreaks = hardbreaks, normalize = normalize, sourcepos = sourcepos,
                 width = width, standalone = standalone, safe = FALSE, math = math,
                 highlight = highlight)
    if (isTRUE(args$extensions)) args$extensions <- document_extensions
    return(knit_render_file(input, output, target, format, envir, encoding, args))
  }
  source <- if (rmarkdown_file(input))
    rmarkdown_source(read_markdown(input, encoding), basename(input))
  if (!is.null(source)) {
    old <- setwd(dirname(normalizePath(input)))
    on.exit(setwd(old), add = TRUE)
    outer_file <- preamble_context$file
    preamble_context$file <- normalizePath(input)
    on.exit(preamble_context$file <- outer_file, add = TRUE)
    result <- render_markdown(source, format = format, extensions = extensions,
                              footnotes = footnotes, smart = smart, hardbreaks = hardbreaks,
                              normalize = normalize, sourcepos = sourcepos, width = width,
                              standalone = standalone, safe = safe, math = math,
                              highlight = highlight)
    preamble_context$file <- outer_file
    setwd(old)
    write_whole(result, target)
    return(invisible(output))
  }
  result <- render_markdown(file = input, format = format, extensions = extensions,
                            footnotes = footnotes, smart = smart, hardbreaks = hardbreaks,
                            normalize = normalize, sourcepos = sourcepos, width = width,
                            standalone = standalone, encoding = encoding, safe = safe,
                            math = math, highlight = highlight)
  write_whole(result, target)
  invisible(output)
}

format_from_file_name <- function(path) {
  name <- basename(path)
  extension <- if (grepl(".", name, fixed = TRUE)) tolower(sub("^.*\\.", "", name)) else ""
  if (!extension %in% names(file_formats)) {
    hint <- if (extension == "pdf")
      " For PDF, write a .tex file with standalone = TRUE and run pdflatex on it."
    else if (nzchar(extension) &&
             length(near <- nearest_name(extension, names(file_formats)[1:6])))
      sprintf(" Did you mean .%s?", near)
    stop(sprintf(paste("Cannot tell the output format from the file name '%s':",
                       "give 'format', or end the name in .html, .tex, .man or .1 to .9,",
                       ".md, .xml or .txt.%s"), path, hint %||% ""), call. = FALSE)
  }
  file_formats[[extension]]
}

# The file that will be replaced: a link's target rather than the link. A
# link that leads nowhere and anything but a regular file are refused, since
# renaming over them would replace the link or the device with a plain file.
writable_target <- function(path) {
  link <- Sys.readlink(path) # NA when nothing has the name
  if (!is.na(link) && nzchar(link)) {
    if (!file.exists(path))
      stop(sprintf("Cannot write '%s': it is a link to a file that does not exist, or a loop of links.",
                   path), call. = FALSE)
    path <- normalizePath(path, mustWork = TRUE)
  }
  folder <- dirname(path)
  if (dir.exists(path))
    stop(sprintf("Cannot write '%s': it is a folder.", path), call. = FALSE)
  if (file.exists(path) && !shell_test("-f", path))
    stop(sprintf("Cannot write '%s': it is not a regular file (a device or a pipe, say).", path),
         call. = FALSE)
  if (!dir.exists(folder))
    stop(sprintf("Cannot write '%s': folder '%s' does not exist.", path, folder), call. = FALSE)
  if (file.access(folder, 2L) != 0L)
    stop(sprintf("Cannot write '%s': folder '%s' is not writable.", path, folder), call. = FALSE)
  path
}

# R tells neither a file's type nor its identity (device and inode), which the
# shell's test does.
shell_test <- function(...) {
  args <- vapply(c(...), shQuote, "")
  identical(suppressWarnings(system2("test", args, stdout = FALSE, stderr = FALSE)), 0L)
}

# Whether two names, links resolved, lead to one file, hard links included.
same_file <- function(a, b) {
  if (!file.exists(b)) return(FALSE)
  identical(normalizePath(a, mustWork = FALSE), normalizePath(b, mustWork = FALSE)) ||
    shell_test(a, "-ef", b)
}

# Writes a temporary file beside `path` and renames it over `path`, so that
# readers see the old file or the whole new one, never a part.
write_whole <- function(text, path) {
  bytes <- charToRaw(enc2utf8(text))
  mode <- if (file.exists(path)) file.mode(path) else NULL
  temp <- write_new_file(path, bytes, mode)
  if (!is.null(temp) && !is.null(mode)) Sys.chmod(temp, mode, use_umask = FALSE)
  if (is.null(temp) || !suppressWarnings(file.rename(temp, path))) {
    if (!is.null(temp)) unlink(temp)
    stop(sprintf("Cannot write '%s'.", path), call. = FALSE)
  }
  invisible(path)
}

# Writes bytes to a file of a new name beside `path` and returns the name, or
# NULL; stops when the disk is full. Open mode "wx" (O_CREAT | O_EXCL) fails
# on any existing name, links included; the umask keeps every permission
# that `mode` does not grant off from the moment the file exists.
write_new_file <- function(path, bytes, mode) {
  if (!is.null(mode)) {
    old <- Sys.umask(as.octmode(bitwAnd(bitwNot(as.integer(mode)), 511L)))
    on.exit(Sys.umask(old))
  }
  for (attempt in 1:10) {
    temp <- tempfile(paste0(".", basename(path), "."), tmpdir = dirname(path))
    con <- tryCatch(file(temp, open = "wxb"), error = function(e) NULL, warning = function(w) NULL)
    if (is.null(con)) {
      if (!dir.exists(dirname(path))) return(NULL)
      next
    }
    reason <- write_bytes(con, temp, bytes)
    if (is.null(reason)) return(temp)
    unlink(temp)
    if (nzchar(reason)) stop(sprintf("Cannot write '%s': %s.", path, reason), call. = FALSE)
    return(NULL)
  }
  NULL
}

# Writes bytes through the open connection con to the file `path` and closes
# it. Returns NULL when every byte reached the file, else why not ("" when
# that is not known).
write_bytes <- function(con, path, bytes) {
  messages <- character()
  attempt <- function(expr) tryCatch(
    withCallingHandlers({ expr; TRUE }, warning = function(w) {
      messages <<- c(messages, conditionMessage(w))
      invokeRestart("muffleWarning")
    }),
    error = function(e) { messages <<- c(messages, conditionMessage(e)); FALSE })
  written <- attempt(writeBin(bytes, con))
  closed <- attempt(close(con))
  if (written && closed && !length(messages) && isTRUE(file.size(path) == length(bytes)))
    return(NULL)
  if (any(grepl(no_space, messages, fixed = TRUE)) || disk_full(path)) "the disk is full" else ""
}

# R tells why a write failed only when closing the file fails (a write of
# more than its buffer fails without the system's reason): a byte written to
# the buffer and closed again tells whether there is no space left.
disk_full <- function(path) {
  said <- ""
  con <- tryCatch(file(path, open = "ab", raw = TRUE), error = function(e) NULL, warning = function(w) NULL)
  if (is.null(con)) return(FALSE)
  withCallingHandlers(tryCatch({ writeBin(as.raw(0x0A), con); close(con) }, error = function(e) NULL),
                      warning = function(w) {
                        said <<- conditionMessage(w)
                        invokeRestart("muffleWarning")
                      })
  grepl(no_space, said, fixed = TRUE)
}

no_space <- "No space left on device"
