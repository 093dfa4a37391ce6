// The test for text made only of LaTeX environments, shared by the math and
// raw-block extensions.
#ifndef SCRIVLET_LATEX_ENV_H
#define SCRIVLET_LATEX_ENV_H

// 1 when the NUL-terminated text consists only of LaTeX environments, each
// running from "\begin{" to a matching "\end{" (names are not compared,
// nesting is counted, blank lines only inside an environment), else 0.
int is_latex_env(const char *text);

#endif
