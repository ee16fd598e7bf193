#pragma once
// A shared library opened by its first user instead of linked, for calls
// only rare or large jobs take (writing cabinets, AES entries, the fast CRC of
// big files): a process that never takes them never pays for loading the
// library and its dependencies.

#include <dlfcn.h>

#include <mutex>
#include <string>

namespace telvo::arc {

// Resolves one call of an opened library; false when it lacks it.
template <class F>
bool BindCall(void* lib, const char* name, F& call) {
    void* p = ::dlsym(lib, name);
    call = reinterpret_cast<F>(p);
    return p != nullptr;
}

// A table of calls names each call once, as X(member, symbol) entries of a
// list macro LIST(X); then
//   struct Calls { LIST(TELVO_LAZY_MEMBER) };
//   bool Bind(void* lib, Calls& calls) { return true LIST(TELVO_LAZY_BIND); }
// declares every member with its symbol's type and binds every one of them.
#define TELVO_LAZY_MEMBER(member, symbol) decltype(&symbol) member = nullptr;
#define TELVO_LAZY_BIND(member, symbol) &&::telvo::arc::BindCall(lib, #symbol, calls.member)

// Calls is a table of function pointers that bind fills in.
template <class Calls>
class TLazyLibrary {
public:
    using Binder = bool (*)(void* lib, Calls& calls);
    TLazyLibrary(std::string name, Binder bind) : FName(std::move(name)), FBind(bind) {}
    TLazyLibrary(const TLazyLibrary&) = delete;
    TLazyLibrary& operator=(const TLazyLibrary&) = delete;

    // Opened on the first call; nullptr when it cannot be opened or lacks a
    // call. Never closed: what it set up (types, providers) outlives users.
    const Calls* Get() const {
        std::call_once(FOnce, [this] {
            void* lib = ::dlopen(FName.c_str(), RTLD_NOW | RTLD_LOCAL);
            FLoaded = lib && FBind(lib, FCalls);
        });
        return FLoaded ? &FCalls : nullptr;
    }
    const std::string& Name() const { return FName; }

private:
    std::string FName;
    Binder FBind;
    mutable std::once_flag FOnce;
    mutable bool FLoaded = false;
    mutable Calls FCalls{};
};

}  // namespace telvo::arc
