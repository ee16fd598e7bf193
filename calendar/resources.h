#pragma once
// The resources events are shared with (people, rooms), as the store lists
// them for its views, and the stored settings a view keeps of them.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "calendar/event.h"
#include "calendar/variant.h"
#include "common/datetime.h"

namespace telvo::calendar {

struct TSchedulerStorageResourceItem {
    int32_t Color = clDefault;
    int ImageIndex = -1;
    std::string Name;
    bool ReadOnly = false;
    Variant ResourceID = Variant::Null();
    bool Visible = true;
    TDateTime WorkFinish = 17.0 / 24.0;
    TDateTime WorkStart = 8.0 / 24.0;
    uint8_t WorkDays = 0x3E;
    int32_t CollectionID = 0;  // unique in its list; names its stored settings
    // Copies what the item shows, not its working hours.
    void Assign(const TSchedulerStorageResourceItem& source);

    // Setters tell the store, which redraws its views.
    void SetColor(int32_t v) { Color = v; Changed(); }
    void SetImageIndex(int v) { ImageIndex = v; Changed(); }
    void SetName(const std::string& v) {
        if (v == Name) return;
        Name = v;
        Changed();
    }
    void SetReadOnly(bool v) { ReadOnly = v; Changed(); }
    void SetResourceID(const Variant& v) { ResourceID = v; Changed(); }
    void SetVisible(bool v) { Visible = v; Changed(); }
    void SetWorkStart(TDateTime v);
    void SetWorkFinish(TDateTime v);
    void SetWorkDays(uint8_t v) { WorkDays = v; Changed(); }

private:
    friend class TSchedulerStorageResources;
    void Changed();
    TSchedulerStorageResources* owner_ = nullptr;
};

// Named values a view stores with its layout and reads back.
class IStoredSettings {
public:
    virtual std::string GetObjectName() const = 0;
    virtual std::vector<std::string> GetProperties() const = 0;
    virtual Variant GetPropertyValue(const std::string& name) const = 0;
    virtual void SetPropertyValue(const std::string& name, const Variant& value) = 0;

protected:
    ~IStoredSettings() = default;
};

class TSchedulerStorageResources : public IStoredSettings {
public:
    explicit TSchedulerStorageResources(TCustomSchedulerStorage* store = nullptr) : store_(store) {}
    std::vector<TSchedulerStorageResourceItem> Items;
    std::function<void(TSchedulerStorageResourceItem&, std::string&)> OnGetResourceName;
    std::function<void(TSchedulerStorageResourceItem&, int&)> OnGetResourceImageIndex;

    TSchedulerStorageResourceItem& Add();
    std::string GetResourceName(const TSchedulerStorageResourceItem* item) const;
    std::string GetResourceNameByID(const Variant& id) const;
    int GetResourceImageIndex(const TSchedulerStorageResourceItem* item) const;
    const TSchedulerStorageResourceItem* VisibleItems(int n) const;
    int VisibleCount() const;
    // The image list is known here only by its image count; -1: none.
    int ImageCount() const { return imageCount_; }
    void SetImages(int imageCount);
    int ImageIndexOf(const TSchedulerStorageResourceItem* item) const;
    bool HasImages() const;
    void Assign(const TSchedulerStorageResources& source);
    // An item was changed: the store tells its views.
    void Changed();

    std::string GetObjectName() const override;
    std::vector<std::string> GetProperties() const override;
    Variant GetPropertyValue(const std::string& name) const override;
    void SetPropertyValue(const std::string& name, const Variant& value) override;

private:
    TSchedulerStorageResourceItem* ItemOfProperty(const std::string& name, std::string& suffix) const;
    TCustomSchedulerStorage* store_;
    int imageCount_ = -1;
    int32_t nextID_ = 0;
};

}  // namespace telvo::calendar
