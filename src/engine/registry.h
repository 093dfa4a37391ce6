// Registration of the syntax extensions, once per process.
#ifndef SCRIVLET_REGISTRY_H
#define SCRIVLET_REGISTRY_H

// Registers the package's own extensions in the engine's registry unless
// that has been done already.
void ensure_own_extensions_registered();

#endif
