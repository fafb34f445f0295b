/* pedpoly: the mark of every exported function, shared by the public headers. */
#ifndef PEDPOLY_EXPORT_H
#define PEDPOLY_EXPORT_H

#ifndef PEDPOLY_API
#if defined(_WIN32)
#define PEDPOLY_API __declspec(dllexport)
#else
#define PEDPOLY_API __attribute__((visibility("default")))
#endif
#endif

#endif /* PEDPOLY_EXPORT_H */
