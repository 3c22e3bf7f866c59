// The driver's version, one source for the version resource (module/version.rc) and the
// User-Agent of its requests. The numbers are the project's version, passed in by the build.
#pragma once

#ifndef ZUBERAN_VERSION_MAJOR
#error "ZUBERAN_VERSION_MAJOR, _MINOR and _PATCH come from the build"
#endif

#define ZUBERAN_STRINGIZE2(x) #x
#define ZUBERAN_STRINGIZE(x) ZUBERAN_STRINGIZE2(x)
// "0.1.0": one string literal, since a resource compiler joins no adjacent literals.
#define ZUBERAN_VERSION_TEXT ZUBERAN_STRINGIZE(ZUBERAN_VERSION_MAJOR.ZUBERAN_VERSION_MINOR.ZUBERAN_VERSION_PATCH)

#ifndef RC_INVOKED
inline constexpr char kDriverVersion[] = ZUBERAN_VERSION_TEXT;
// Every request names the driver and its version, as servers list their clients by it.
inline constexpr char kUserAgent[] = "BonDriver_Zuberan/" ZUBERAN_VERSION_TEXT;
#endif
