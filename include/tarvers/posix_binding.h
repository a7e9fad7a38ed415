/* The Linux host binding: what stands for the Windows services that the plug-in
 * uses when it is built as libtarvers.so.  A host includes this header and hands
 * the plug-in these structs where the Windows host hands window and module
 * handles. */
#ifndef TARVERS_POSIX_BINDING_H
#define TARVERS_POSIX_BINDING_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A host window: the plug-in sends it a message through `send`, synchronously. */
typedef struct TarversWindow TarversWindow;
struct TarversWindow {
    intptr_t (*send)(TarversWindow* self, uint32_t msg, uintptr_t wparam, intptr_t lparam);
};

/* A loaded library (a component module or the part database): `find_entry` looks
 * an entry point up by name and returns null when the library has none. */
typedef struct TarversModule TarversModule;
struct TarversModule {
    void* (*find_entry)(TarversModule* self, const char* name);
};

/* Settings stand for the registry key "SoftWare\Tarvel\Circuit" of the current
 * user: an INI-style file of `Name=value` lines under the section
 * [SoftWare\Tarvel\Circuit].  A value that is not a decimal integer is a value of
 * another type.  The file is TARVERS_SETTINGS when that is set, else
 * $XDG_CONFIG_HOME/tarvers/settings.ini, else ~/.config/tarvers/settings.ini; a
 * missing file is a key that does not open. */
#define TARVERS_SETTINGS_ENV "TARVERS_SETTINGS"

/* The system ANSI code page, used to decode the single-byte texts of old
 * circuit files: a Windows code page number such as 1252, 1251 or 65001 (default
 * 1252).  One that Windows or iconv does not know fails every open. */
#define TARVERS_CODEPAGE_ENV "TARVERS_ANSI_CODEPAGE"

/* The reason for a failed open or save, as text, where the Windows build hands
 * it to OutputDebugString.  A host that defines the function below in its
 * program, and exports it (linked with -rdynamic, or -Wl,--dynamic-list naming
 * it), gets each reason through it: one line of UTF-8 without a line end,
 * such as "format 5: the file is 300 bytes long; the records of its 4
 * components need bytes 10 to 1,233", valid during the call only.  Without
 * one, the plug-in prints the reason on standard error as "Tarvers: TEXT"
 * when the environment variable TARVERS_DIAGNOSTICS is set and not "0". */
#define TARVERS_DIAGNOSTICS_SYMBOL "TarversDiagnostics"
typedef void (*TarversDiagnosticsFn)(const char* text);
void TarversDiagnostics(const char* text);

#ifdef __cplusplus
}
#endif
#endif
