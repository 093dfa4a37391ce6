html_attributes <- function(specs, prefix = "") {
  if (!is.character(specs))
    stop("'specs' must be a character vector.", call. = FALSE)
  if (!is_string(prefix))
    stop("'prefix' must be a single string.", call. = FALSE)
  out <- .Call(R_convert_attrs, utf8_strings(specs, "specs"), utf8_strings(prefix, "prefix"))
  names(out) <- names(specs)
  out
}
