// The store's resource list: names, images and its stored settings.

#include <gtest/gtest.h>

#include "helpers.h"

namespace telvo::calendar {
namespace resources_test {

using testing::StoreFixture;

// Counts StoreChanged calls, so the tests can tell which resource writes reach the store's
// listeners.
struct ChangeCounter : IStoreListener {
    void StoreChanged(TCustomSchedulerStorage*) override { ++changed; }
    void StoreRemoved(TCustomSchedulerStorage*) override {}
    int changed = 0;
};

// The first added item has collection ID 0, as the "Room!0" result shows. An unknown ID or an
// empty variant gives an empty name.
TEST(Resources, NamesAndImagesGoThroughTheOwnerHandlers) {
    StoreFixture f;
    auto& res = f.store->Resources();
    auto& room = res.Add();
    room.ResourceID = Variant(7);
    room.Name = "Room";
    room.ImageIndex = 2;
    res.Add().ResourceID = Variant(8);
    EXPECT_EQ(res.GetResourceNameByID(Variant(7)), "Room");
    EXPECT_EQ(res.GetResourceNameByID(Variant(9)), "");
    EXPECT_EQ(res.GetResourceNameByID(Variant("")), "");
    // The handler gets the stored name and may change it; here it appends the item's collection
    // ID.
    res.OnGetResourceName = [](TSchedulerStorageResourceItem& i, std::string& n) { n += "!" + std::to_string(i.CollectionID); };
    EXPECT_EQ(res.GetResourceNameByID(Variant(7)), "Room!0");

    // No image list: no images, whatever the items say.
    EXPECT_FALSE(res.HasImages());
    EXPECT_EQ(res.ImageIndexOf(&res.Items[0]), -1);
    // SetImages takes the image count, and index 2 needs a count of at least 3.
    res.SetImages(2);  // index 2 is past the list
    EXPECT_FALSE(res.HasImages());
    res.SetImages(3);
    EXPECT_TRUE(res.HasImages());
    EXPECT_EQ(res.ImageIndexOf(&res.Items[0]), 2);
    // A handler that reports index 5, past the count of 3, makes HasImages false again.
    res.OnGetResourceImageIndex = [](TSchedulerStorageResourceItem&, int& index) { index = 5; };
    EXPECT_FALSE(res.HasImages());

    // Assign copies the items and the image count, and the copy keeps the default 0x3E for
    // WorkDays.
    TSchedulerStorageResources copy;
    res.Items[0].WorkDays = 0x02;
    copy.Assign(res);
    ASSERT_EQ(copy.Items.size(), 2u);
    EXPECT_EQ(copy.Items[0].Name, "Room");
    EXPECT_EQ(copy.Items[0].WorkDays, 0x3E);  // working hours are not copied
    EXPECT_EQ(copy.ImageCount(), 3);
}

TEST(Resources, StoredSettingsNameEveryItemAndRestoreIt) {
    StoreFixture f;
    f.store->Name = "Storage1";
    auto& res = f.store->Resources();
    // The object name comes from Name until StoredName is set, and then from StoredName.
    EXPECT_EQ(res.GetObjectName(), "Storage1");
    f.store->StoredName = "Calendar";
    EXPECT_EQ(res.GetObjectName(), "Calendar");
    // These adds get collection IDs 0, 1 and 2. After the first item is removed, the new item gets
    // 3, so the remaining names run from 00000001 to 00000003.
    for (int i = 0; i < 3; ++i) res.Add().ResourceID = Variant(i);
    res.Items.erase(res.Items.begin());  // collection IDs stay unique after a removal
    res.Add();
    // The test expects four stored settings per item, starting with the plain name and ending with
    // WorkDays, which makes twelve for three items.
    ASSERT_EQ(res.GetProperties().size(), 12u);
    EXPECT_EQ(res.GetProperties()[0], "Resource00000001");
    EXPECT_EQ(res.GetProperties()[1], "Resource00000001WorkStart");
    EXPECT_EQ(res.GetProperties()[11], "Resource00000003WorkDays");

    res.Items[1].Visible = false;
    // The plain setting is 1 and 2 for the first two items, even though the second one is hidden.
    EXPECT_EQ(res.GetPropertyValue("Resource00000001").ToDouble(-1), 1);
    EXPECT_EQ(res.GetPropertyValue("Resource00000002").ToDouble(-1), 2);
    EXPECT_EQ(res.GetPropertyValue("Resource00000001WorkStart").ToDouble(-1), 8.0 / 24);
    EXPECT_EQ(res.GetPropertyValue("Resource00000001WorkDays").ToDouble(-1), 62);
    // Names that are too short, name an unknown ID, have a non-numeric ID, use the wrong prefix or
    // an unknown suffix all read as null.
    for (const char* bad : {"Resource0000000", "Resource00000009", "ResourceXYZ00001", "Other00000001",
                            "Resource00000001Colour"})
        EXPECT_TRUE(res.GetPropertyValue(bad).IsNullOrEmpty()) << bad;

    ChangeCounter counter;
    f.store->AddListener(&counter);
    // The seconds are dropped, so 9:30:20 is stored as 9:30.
    res.SetPropertyValue("Resource00000001WorkStart", Variant(9.5 / 24 + 20.0 / 86400));  // 9:30:20
    EXPECT_EQ(res.Items[0].WorkStart, 9.5 / 24);  // whole minutes
    res.SetPropertyValue("Resource00000003WorkDays", Variant(0x41));
    EXPECT_EQ(res.Items[2].WorkDays, 0x41);
    // Index and visibility: the third item moves to the front, visible.
    res.SetPropertyValue("Resource00000003", Variant(1));
    EXPECT_EQ(res.Items[0].CollectionID, 3);
    EXPECT_TRUE(res.Items[0].Visible);
    EXPECT_EQ(res.GetPropertyValue("Resource00000001").ToDouble(-1), 3);
    // The counter is 3 because the WorkStart, WorkDays and reorder writes were each announced
    // once, and the ignored write added nothing.
    res.SetPropertyValue("Resource00000002", Variant(99));  // out of range: ignored
    EXPECT_EQ(res.Items[2].CollectionID, 2);
    EXPECT_EQ(counter.changed, 3);
    f.store->RemoveListener(&counter);
}

// Each setter that changes a value notifies the listeners: name, visibility and finish make 3, and
// the repeated name is not counted.
TEST(Resources, ItemSettersNotifyTheStore) {
    StoreFixture f;
    auto& item = f.store->Resources().Add();
    ChangeCounter counter;
    f.store->AddListener(&counter);
    item.SetName("Room");
    item.SetName("Room");  // the same text changes nothing
    item.SetVisible(false);
    item.SetWorkFinish(18.0 / 24 + 30.0 / 86400);
    EXPECT_EQ(item.WorkFinish, 18.0 / 24);
    EXPECT_EQ(counter.changed, 3);
    f.store->RemoveListener(&counter);
}

// Only the second item is marked read-only.
TEST(Resources, EventFindsItsReadOnlyResourceItem) {
    StoreFixture f;
    auto& res = f.store->Resources();
    res.Add().ResourceID = Variant(1);
    res.Add().ResourceID = Variant(2);
    res.Add();  // no ID
    res.Items[1].ReadOnly = true;
    TSchedulerEvent* shared = f.Add("shared", 46083.375, 46083.4);
    shared->SetResourceID(Variant(std::vector<Variant>{Variant(2), Variant(1)}));
    // The event lists IDs 2 then 1, but the first matching item in the collection is the one with
    // ID 1, and that item is not read-only.
    EXPECT_EQ(shared->GetResourceItem(), &res.Items[0]);  // item order, not ID order
    EXPECT_FALSE(shared->IsResourceReadOnly());
    shared->SetResourceID(Variant(2));
    EXPECT_TRUE(shared->IsResourceReadOnly());
    // An event with no resource ID finds no item and is not read-only.
    TSchedulerEvent* none = f.Add("none", 46083.375, 46083.4);
    EXPECT_EQ(none->GetResourceItem(), nullptr);
    EXPECT_FALSE(none->IsResourceReadOnly());

    const TSchedulerStorageResourceItem* noID = &res.Items[2];
    // These cases pin the second argument's effect: nullptr with false matches, an item without an
    // ID matches only with true, and the default matches neither.
    EXPECT_TRUE(shared->IsSharedWithResourceItem(nullptr, false));
    EXPECT_TRUE(shared->IsSharedWithResourceItem(noID, true));
    EXPECT_FALSE(shared->IsSharedWithResourceItem(noID, false));
    EXPECT_FALSE(shared->IsSharedWithResourceItem(noID));
    EXPECT_FALSE(shared->IsSharedWithResourceItem(nullptr));
    EXPECT_TRUE(shared->IsSharedWithResourceItem(&res.Items[1]));
    EXPECT_FALSE(shared->IsSharedWithResourceItem(&res.Items[0]));
}

}  // namespace resources_test
}  // namespace telvo::calendar
