html_attributes <- function(specs, prefix = "") {
  out <- .Call(R_convert_attrs, specs, prefix)
  names(out) <- names(specs)
  out
}
