/* The C face of libtelvozipcontext.so, for file-manager extensions (the
 * Nautilus one reaches it through ctypes) and the telvozipcontext bridge.
 * Texts are byte strings: paths exactly as the file system holds them,
 * captions in UTF-8. Results are the HRESULT values of contextmenu.h. */
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define TELVO_ZIPCONTEXT_API __attribute__((visibility("default")))

typedef struct telvo_context_menu telvo_context_menu;

/* registry_store: the registry store file, or NULL for the user's. */
TELVO_ZIPCONTEXT_API telvo_context_menu* telvozipcontext_new(const char* registry_store);
TELVO_ZIPCONTEXT_API void telvozipcontext_free(telvo_context_menu* menu);

/* The selection; folder may be NULL or empty (the first path's folder). */
TELVO_ZIPCONTEXT_API int32_t telvozipcontext_initialize(telvo_context_menu* menu, const char* folder, const char* const* paths,
                                   size_t count);
/* Builds the menu; its items are then read with the two calls below. */
TELVO_ZIPCONTEXT_API int32_t telvozipcontext_query(telvo_context_menu* menu, uint32_t index, uint32_t first_id, uint32_t last_id,
                              uint32_t flags);
TELVO_ZIPCONTEXT_API size_t telvozipcontext_item_count(const telvo_context_menu* menu);
/* The item at position (top first); NULL caption past the end. The caption
 * lives until the next query or free. */
TELVO_ZIPCONTEXT_API const char* telvozipcontext_item(const telvo_context_menu* menu, size_t position, uint32_t* id);
TELVO_ZIPCONTEXT_API int32_t telvozipcontext_get_command_string(telvo_context_menu* menu, uintptr_t id_offset, uint32_t type,
                                           void* buffer, uint32_t size);
TELVO_ZIPCONTEXT_API int32_t telvozipcontext_invoke(telvo_context_menu* menu, uintptr_t verb);
/* Why the last invoked command started nothing, in words for the user, or
 * NULL when it started its program (invoke answers S_OK either way). Lives
 * until the next invoke or free. */
TELVO_ZIPCONTEXT_API const char* telvozipcontext_failure(const telvo_context_menu* menu);

#ifdef __cplusplus
}
#endif
