#include "calendar/resources.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "calendar/storage.h"

namespace telvo::calendar {

void TSchedulerStorageResourceItem::Assign(const TSchedulerStorageResourceItem& source) {
    Color = source.Color;
    ImageIndex = source.ImageIndex;
    Name = source.Name;
    ReadOnly = source.ReadOnly;
    ResourceID = source.ResourceID;
    Visible = source.Visible;
}

void TSchedulerStorageResourceItem::Changed() {
    if (owner_) owner_->Changed();
}

void TSchedulerStorageResourceItem::SetWorkStart(TDateTime v) {
    WorkStart = CutToMinute(v);
    Changed();
}

void TSchedulerStorageResourceItem::SetWorkFinish(TDateTime v) {
    WorkFinish = CutToMinute(v);
    Changed();
}

TSchedulerStorageResourceItem& TSchedulerStorageResources::Add() {
    int32_t id = nextID_;
    for (const auto& i : Items) id = std::max(id, i.CollectionID + 1);
    nextID_ = id + 1;
    Items.emplace_back();
    Items.back().CollectionID = id;
    Items.back().owner_ = this;
    Changed();
    return Items.back();
}

void TSchedulerStorageResources::Changed() {
    if (store_) store_->CheckChanged();
}

std::string TSchedulerStorageResources::GetResourceName(const TSchedulerStorageResourceItem* item) const {
    if (!item) return {};
    std::string name = item->Name;
    if (OnGetResourceName) OnGetResourceName(const_cast<TSchedulerStorageResourceItem&>(*item), name);
    return name;
}

std::string TSchedulerStorageResources::GetResourceNameByID(const Variant& id) const {
    if (IsEmptyID(id)) return {};
    for (const auto& item : Items)
        if (item.ResourceID.ValueEquals(id)) return GetResourceName(&item);
    return {};
}

int TSchedulerStorageResources::GetResourceImageIndex(const TSchedulerStorageResourceItem* item) const {
    if (!item) return -1;
    int index = item->ImageIndex;
    if (OnGetResourceImageIndex) OnGetResourceImageIndex(const_cast<TSchedulerStorageResourceItem&>(*item), index);
    return index;
}

const TSchedulerStorageResourceItem* TSchedulerStorageResources::VisibleItems(int n) const {
    for (const auto& item : Items)
        if (item.Visible && n-- == 0) return &item;
    return nullptr;
}

int TSchedulerStorageResources::VisibleCount() const {
    return static_cast<int>(std::count_if(Items.begin(), Items.end(), [](const auto& i) { return i.Visible; }));
}

void TSchedulerStorageResources::SetImages(int imageCount) {
    imageCount_ = imageCount < 0 ? -1 : imageCount;
    Changed();
}

int TSchedulerStorageResources::ImageIndexOf(const TSchedulerStorageResourceItem* item) const {
    const int index = GetResourceImageIndex(item);
    return imageCount_ >= 0 && index >= 0 && index < imageCount_ ? index : -1;
}

bool TSchedulerStorageResources::HasImages() const {
    if (imageCount_ < 0) return false;
    return std::any_of(Items.begin(), Items.end(), [&](const auto& i) { return ImageIndexOf(&i) >= 0; });
}

void TSchedulerStorageResources::Assign(const TSchedulerStorageResources& source) {
    if (&source == this) return;
    Items.clear();
    for (const auto& i : source.Items) Add().Assign(i);
    imageCount_ = source.imageCount_;
    Changed();
}

// ---- an event's resource items ---------------------------------------------------

bool TSchedulerEvent::IsSharedWithResourceItem(const TSchedulerStorageResourceItem* item,
                                               bool matchNullID) const {
    if (!item) return true;
    if (matchNullID && item->ResourceID.IsNull()) return true;
    return IsSharedWithResource(item->ResourceID);
}

bool TSchedulerEvent::IsSharedWithResourceItem(const TSchedulerStorageResourceItem* item) const {
    if (!item || item->ResourceID.IsNull()) return false;
    return IsSharedWithResource(item->ResourceID);
}

const TSchedulerStorageResourceItem* TSchedulerEvent::GetResourceItem() const {
    if (!store_) return nullptr;
    for (const auto& item : store_->Resources().Items)
        if (IsSharedWithResourceItem(&item)) return &item;
    return nullptr;
}

bool TSchedulerEvent::IsResourceReadOnly() const {
    const TSchedulerStorageResourceItem* item = GetResourceItem();
    return item && item->ReadOnly;
}

// ---- stored settings ----------------------------------------------------------

namespace {
const std::string kResource = "Resource";

std::string PropertyName(const TSchedulerStorageResourceItem& item) {
    char id[9];
    std::snprintf(id, sizeof id, "%08X", static_cast<uint32_t>(item.CollectionID));
    return kResource + id;
}
}  // namespace

std::string TSchedulerStorageResources::GetObjectName() const {
    if (!store_) return {};
    return store_->StoredName.empty() ? store_->Name : store_->StoredName;
}

std::vector<std::string> TSchedulerStorageResources::GetProperties() const {
    std::vector<std::string> out;
    for (const auto& item : Items) {
        const std::string name = PropertyName(item);
        out.push_back(name);
        out.push_back(name + "WorkStart");
        out.push_back(name + "WorkFinish");
        out.push_back(name + "WorkDays");
    }
    return out;
}

TSchedulerStorageResourceItem* TSchedulerStorageResources::ItemOfProperty(const std::string& name,
                                                                          std::string& suffix) const {
    if (name.size() < kResource.size() + 8 || name.compare(0, kResource.size(), kResource) != 0) return nullptr;
    const std::string hex = name.substr(kResource.size(), 8);
    if (!std::all_of(hex.begin(), hex.end(), [](unsigned char c) { return std::isxdigit(c); })) return nullptr;
    const auto id = static_cast<int32_t>(std::stoul(hex, nullptr, 16));
    suffix = name.substr(kResource.size() + 8);
    for (const auto& item : Items)
        if (item.CollectionID == id) return const_cast<TSchedulerStorageResourceItem*>(&item);
    return nullptr;
}

Variant TSchedulerStorageResources::GetPropertyValue(const std::string& name) const {
    std::string suffix;
    const TSchedulerStorageResourceItem* item = ItemOfProperty(name, suffix);
    if (!item) return Variant::Null();
    if (suffix == "WorkStart") return Variant(item->WorkStart);
    if (suffix == "WorkFinish") return Variant(item->WorkFinish);
    if (suffix == "WorkDays") return Variant(static_cast<int32_t>(item->WorkDays));
    if (!suffix.empty()) return Variant::Null();
    const auto index = static_cast<int32_t>(item - Items.data());
    return Variant(index * 2 + (item->Visible ? 1 : 0));
}

void TSchedulerStorageResources::SetPropertyValue(const std::string& name, const Variant& value) {
    std::string suffix;
    TSchedulerStorageResourceItem* item = ItemOfProperty(name, suffix);
    if (!item || value.IsNullOrEmpty()) return;
    if (suffix == "WorkStart" || suffix == "WorkFinish") {
        const double t = value.ToDouble(0);
        if (!std::isfinite(t)) return;
        (suffix == "WorkStart" ? item->WorkStart : item->WorkFinish) = CutToMinute(t);
    } else if (suffix == "WorkDays") {
        item->WorkDays = static_cast<uint8_t>(static_cast<int64_t>(value.ToDouble(0)) & 0x7F);
    } else if (suffix.empty()) {
        // The index and the visible flag, packed as GetPropertyValue gives them.
        const double packed = value.ToDouble(-1);
        if (!(packed >= 0 && packed < 2.0 * Items.size())) return;
        const auto v = static_cast<int64_t>(packed);
        item->Visible = (v & 1) != 0;
        const size_t from = static_cast<size_t>(item - Items.data());
        const size_t to = static_cast<size_t>(v / 2);
        if (from != to) {
            TSchedulerStorageResourceItem moved = std::move(Items[from]);
            Items.erase(Items.begin() + static_cast<std::ptrdiff_t>(from));
            Items.insert(Items.begin() + static_cast<std::ptrdiff_t>(to), std::move(moved));
        }
    } else {
        return;
    }
    Changed();
}

}  // namespace telvo::calendar
