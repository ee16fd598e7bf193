/*
 * Gives C and Python callers an opaque handle that owns a TMyContextMenu and the MenuModel its
 * last query filled. Each entry point checks for a null handle first, then forwards the call, with
 * TELVO_GUARD turning any exception into the fallback result. The item accessors read only what
 * the latest telvozipcontext_query put in. Caption and failure texts point into the handle's own
 * strings.
 */
#include "shellmenu/contextmenu_c.h"

#include <new>

#include "shellmenu/contextmenu.h"

using telvo::shellmenu::E_FAIL;
using telvo::shellmenu::E_INVALIDARG;

struct telvo_context_menu {
    // A null store becomes empty, which the menu takes as the user's store.
    explicit telvo_context_menu(const char* store) : menu(store ? store : "") {}
    telvo::shellmenu::TMyContextMenu menu;
    telvo::shellmenu::MenuModel items;
};

// No exception may cross into C or Python: a failure is the call's result
// (E_FAIL, or NULL for a new menu).
#define TELVO_GUARD(fallback, body) \
    try {                           \
        body                        \
    } catch (...) {                 \
        return fallback;            \
    }

extern "C" {

telvo_context_menu* telvozipcontext_new(const char* registry_store) {
    TELVO_GUARD(nullptr, return new telvo_context_menu(registry_store);)
}

void telvozipcontext_free(telvo_context_menu* menu) { delete menu; }

int32_t telvozipcontext_initialize(telvo_context_menu* menu, const char* folder, const char* const* paths,
                                   size_t count) {
    if (!menu) return E_INVALIDARG;
    TELVO_GUARD(E_FAIL, {
        if (!paths && count > 0) return menu->menu.Initialize(folder ? folder : "", nullptr);
        std::vector<std::string> list;
        for (size_t i = 0; i < count; ++i) {
            // A null entry refuses the whole selection before Initialize, so the previous
            // selection stays.
            if (!paths[i]) return E_FAIL;
            list.emplace_back(paths[i]);
        }
        return menu->menu.Initialize(folder ? folder : "", &list);
    })
}

int32_t telvozipcontext_query(telvo_context_menu* menu, uint32_t index, uint32_t first_id, uint32_t last_id,
                              uint32_t flags) {
    if (!menu) return E_INVALIDARG;
    TELVO_GUARD(E_FAIL, {
        menu->items.Clear();
        return menu->menu.QueryContextMenu(menu->items, index, first_id, last_id, flags);
    })
}

size_t telvozipcontext_item_count(const telvo_context_menu* menu) { return menu ? menu->items.Items().size() : 0; }

const char* telvozipcontext_item(const telvo_context_menu* menu, size_t position, uint32_t* id) {
    if (!menu || position >= menu->items.Items().size()) return nullptr;
    const auto& item = menu->items.Items()[position];
    if (id) *id = item.id;
    // The pointer stays valid until the next query clears the items or the handle is freed.
    return item.caption.c_str();
}

int32_t telvozipcontext_get_command_string(telvo_context_menu* menu, uintptr_t id_offset, uint32_t type,
                                           void* buffer, uint32_t size) {
    if (!menu) return E_INVALIDARG;
    // The reserved argument is always passed as null.
    TELVO_GUARD(E_FAIL, return menu->menu.GetCommandString(id_offset, type, nullptr, buffer, size);)
}

int32_t telvozipcontext_invoke(telvo_context_menu* menu, uintptr_t verb) {
    if (!menu) return E_INVALIDARG;
    // S_OK does not mean a program started; telvozipcontext_failure tells.
    TELVO_GUARD(E_FAIL, return menu->menu.InvokeCommand(verb);)
}

const char* telvozipcontext_failure(const telvo_context_menu* menu) {
    // Null means the last command started its program or none has run. A text stays valid until
    // the next invoke or free.
    if (!menu || menu->menu.Failure().empty()) return nullptr;
    return menu->menu.Failure().c_str();
}

}  // extern "C"
