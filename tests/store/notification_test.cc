// Change notifications: the listener registry, which listeners hear which
// changes, and the copies they receive.
#include "zorrel/store/notification.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/store/log_capture.h"
#include "tests/store/table_fixture.h"

namespace {

using namespace tabletest;

// What the callbacks heard: "listener:table:state:ID" per call.
std::vector<std::string> heard;

// Callback used by every listener here: it appends one "listener:table:state:ID" entry to heard
// and returns TRUE. The ID part is the first value read as an int only when it is present and
// exactly 4 bytes, otherwise "-"; a row with ID 3 added to Items and heard by "L" gives
// "L:Items:2:3".
ZStatus record(IMDSNotification *notification, const char *listenerName) {
  const RowObject *row = notification->row;
  // The size check keeps int_of from reading 4 bytes out of a shorter or NULL first value.
  const std::string id = row->values[0] != nullptr && row->sizes[0] == 4 ? std::to_string(int_of(row->values[0])) : "-";
  heard.push_back(std::string(listenerName) + ":" + notification->tableName + ":" + std::to_string(row->state) + ":" +
                  id);
  return TRUE;
}

// Fixture with two tables: Items, keyed on ID with a NAME of up to 20 chars, and Other, with only
// an ID. Listeners registered for one table let the tests check table filtering against the other.
class NotificationTest : public TableTest {
 protected:
  void SetUp() override {
    TableTest::SetUp();
    // heard is a global shared by every test, so it must be emptied here or calls from an earlier
    // test would show up in this one.
    heard.clear();
    define_table("Items", {{"ID", "NOR_SQL_INT"}, {"NAME", "NOR_SQL_CHAR", nullptr, nullptr, 20}}, {"ID"});
    define_table("Other", {{"ID", "NOR_SQL_INT"}});
    ASSERT_EQ(CreateTable("Items"), TRUE);
    ASSERT_EQ(CreateTable("Other"), TRUE);
  }

  // The returned row stays linked in Items and belongs to the table, so tests may change its state
  // or pass it to update and delete calls, but must not free it.
  RowObject *add_item(int32_t id) {
    RowObject *row = make_row({int_value(id), text_value("n" + std::to_string(id))});
    EXPECT_EQ(AddNewRow("Items", row), TRUE);
    return row;
  }

  // Tables arrays must outlive their listeners.
  char items_[6] = "Items";
  // The listener keeps the array pointer it was given, as the RegistrationSorts test checks, so
  // these arrays live in the fixture for as long as the listeners do.
  char other_[6] = "Other";
  char *items_only_[2] = {items_, nullptr};
  char *both_[3] = {other_, items_, nullptr};
};

// Even with no listener, adding a row still enters the send path, which is traced, but it never
// goes on to build a notification copy.
TEST_F(NotificationTest, WithoutListenersNothingIsCalled) {
  qvtest::LogCapture log;
  add_item(1);
  EXPECT_TRUE(log.has("TRACE", "In send notification\n"));
  EXPECT_EQ(log.text().find("In CreateIMDSNotification"), std::string::npos);
  EXPECT_TRUE(heard.empty());
}

TEST_F(NotificationTest, ListenersHearTheirEventTypes) {
  // "new" asks for state 2 on Items only, while "all" passes 0 and hears every state on both
  // tables. The expected list below shows that type 2 also hears state 6 but not state 5, which
  // fits a bit test against the row state.
  ASSERT_EQ(AddNotificationListener("new", ROW_STATE_NEW, record, 1, items_only_), TRUE);
  ASSERT_EQ(AddNotificationListener("all", 0, record, 1, both_), TRUE);

  RowObject *fresh = add_item(1);                                      // state 2
  ASSERT_EQ(UpdateRowObject("Items", fresh, "NAME", "x", 1), TRUE);   // state 6
  RowObject *stored = add_item(2);                                     // state 2
  // Setting the stored bit by hand makes this row look as if it were already in the database. The
  // update then adds the updated bit, giving 5 rather than 6, which "new" does not hear.
  stored->state = ROW_STATE_STORED;
  ASSERT_EQ(UpdateRowObject("Items", stored, "NAME", "y", 1), TRUE);  // state 5
  ASSERT_EQ(DeleteRowObject("Items", stored), TRUE);                  // marked only: silent
  ASSERT_EQ(DeleteRowObject("Items", fresh), TRUE);                   // unlinked: state 6 heard
  // Only "all" lists Other, so this add gives a single entry.
  ASSERT_EQ(AddNewRow("Other", make_row({int_value(7)})), TRUE);

  // For each change the listeners are called in the order they were registered: "new" comes before
  // "all" even though it sorts after it by name.
  EXPECT_EQ(heard, (std::vector<std::string>{
                       "new:Items:2:1", "all:Items:2:1",  // added
                       "new:Items:6:1", "all:Items:6:1",  // new row updated
                       "new:Items:2:2", "all:Items:2:2",  // added
                       "all:Items:5:2",                   // stored row updated
                       "new:Items:6:1", "all:Items:6:1",  // unlinked
                       "all:Other:2:7",
                   }));
}

// Each listener is skipped for a different reason: a type that does not match, a table that is not
// listed, and a disabled flag. Each skip writes its own DEBUG line.
TEST_F(NotificationTest, SkippedListenersAreLogged) {
  char unused[] = "Unused";
  char *unused_only[] = {unused, nullptr};
  ASSERT_EQ(AddNotificationListener("stored", ROW_STATE_STORED, record, 1, items_only_), TRUE);
  ASSERT_EQ(AddNotificationListener("elsewhere", 0, record, 1, unused_only), TRUE);
  ASSERT_EQ(AddNotificationListener("off", 0, record, 0, items_only_), TRUE);

  // The capture is opened only after registration, so it holds just the send path of this one add.
  // Its default level 4 keeps the DEBUG lines.
  qvtest::LogCapture log;
  add_item(1);
  EXPECT_TRUE(heard.empty());
  EXPECT_TRUE(log.has("DEBUG", "Listener not registered for Eventype 2\n"));
  EXPECT_TRUE(log.has("DEBUG", "Listener not registered for Items table\n"));
  EXPECT_TRUE(log.has("DEBUG", "Listener off  disabled\n"));
}

// The listener is disabled by its name in a different case and is not removed. It stays in the
// registry with a count of 1 but hears nothing from then on.
TEST_F(NotificationTest, DisabledListenersStaySilent) {
  ASSERT_EQ(AddNotificationListener("L", 0, record, 1, items_only_), TRUE);
  add_item(1);
  EXPECT_EQ(heard.size(), 1u);
  {
    qvtest::LogCapture log;
    // The log prints the stored name "L", not the lowercase name that was passed.
    EXPECT_EQ(DisableNotificationListener("l"), TRUE);
    EXPECT_TRUE(log.has("DEBUG", "Listener with name L disabled\n"));
  }
  add_item(2);
  add_item(3);
  EXPECT_EQ(heard.size(), 1u);
  EXPECT_EQ(GetNotificationListeners()->count, 1);
}

// Registration sorts the caller's table array in place, ignoring case, so "b","A","c" becomes
// "A","b","c". IsListContains then matches names regardless of case.
TEST_F(NotificationTest, RegistrationSortsTablesAndRefusesCaseVariants) {
  char b[] = "b", a[] = "A", c[] = "c";
  char *tables[] = {b, a, c, nullptr};
  {
    qvtest::LogCapture log;
    ASSERT_EQ(AddNotificationListener("Watcher", 0, record, 1, tables), TRUE);
    EXPECT_TRUE(log.has("TRACE", "In Add notification Listener\n"));
    EXPECT_TRUE(log.has("DEBUG", "Listener with name Watcher added\n"));
  }
  EXPECT_STREQ(tables[0], "A");
  EXPECT_STREQ(tables[1], "b");
  EXPECT_STREQ(tables[2], "c");
  EXPECT_EQ(IsListContains(tables, "B"), TRUE);
  EXPECT_EQ(IsListContains(tables, "a"), TRUE);
  EXPECT_EQ(IsListContains(tables, "C"), TRUE);

  qvtest::LogCapture log;
  EXPECT_EQ(IsListContains(tables, "d"), FALSE);
  EXPECT_TRUE(log.has("DEBUG", "List doesn't contains key \n"));
  char *empty[] = {nullptr};
  // A list holding only its null terminator never contains anything.
  EXPECT_EQ(IsListContains(empty, "A"), FALSE);

  // The registry keeps its own copy of the name.
  char name[] = "WATCHER";
  char *again[] = {c, b, nullptr};
  // A name that differs only in case counts as a duplicate. The error is logged, yet the call
  // still returns TRUE and the registry keeps the first listener unchanged.
  EXPECT_EQ(AddNotificationListener(name, 2, record, 1, again), TRUE);
  EXPECT_TRUE(log.has("ERROR", "Listener with same name exists WATCHER\n"));
  EXPECT_EQ(GetNotificationListeners()->count, 1);
  auto *listener = static_cast<NotificationListener *>(GetNotificationListeners()->head->element);
  EXPECT_STREQ(listener->name, "Watcher");
  // The listener points at the caller's own array, not at a copy of it.
  EXPECT_EQ(listener->tables, tables);
  // A null listener name is the case that does return FALSE.
  EXPECT_EQ(AddNotificationListener(nullptr, 0, record, 1, tables), FALSE);
}

TEST_F(NotificationTest, RemovalAndDeInit) {
  // On an empty registry both remove and disable simply fail.
  EXPECT_EQ(RemoveNotificationListener("A"), FALSE);  // empty registry
  EXPECT_EQ(DisableNotificationListener("A"), FALSE);
  ASSERT_EQ(AddNotificationListener("A", 0, record, 1, items_only_), TRUE);
  ASSERT_EQ(AddNotificationListener("B", 0, record, 1, items_only_), TRUE);
  {
    qvtest::LogCapture log;
    // An unknown name fails for both calls, and each logs the same error line.
    EXPECT_EQ(RemoveNotificationListener("Z"), FALSE);
    EXPECT_EQ(DisableNotificationListener("Z"), FALSE);
    EXPECT_TRUE(log.has("ERROR", "Listener with name Z doesn't exists\n"));
    // Removal ignores case, and the log shows the stored name "A".
    EXPECT_EQ(RemoveNotificationListener("a"), TRUE);
    EXPECT_TRUE(log.has("DEBUG", "Listener with name A removed\n"));
  }
  add_item(1);
  EXPECT_EQ(heard, std::vector<std::string>{"B:Items:2:1"});

  qvtest::LogCapture log;
  // DeInit removes each remaining listener, logging each one at TRACE, and leaves the registry
  // empty so later changes reach nobody. TearDown calls it again on the now empty registry.
  DeInitNotification();
  EXPECT_TRUE(log.has("TRACE", "In DeInit notification\n"));
  EXPECT_TRUE(log.has("TRACE", "Listener with name B removed\n"));
  EXPECT_EQ(GetNotificationListeners()->count, 0);
  add_item(2);
  EXPECT_EQ(heard.size(), 1u);
}

TEST_F(NotificationTest, NotificationsCarryPrivateCopies) {
  RowObject *row = make_row({int_value(5), null_value()});
  row->state = ROW_STATE_STORED | ROW_STATE_UPDATED;
  ASSERT_EQ(AddNewRow("Items", row), TRUE);

  // The table is found ignoring case, and the notification carries the registered spelling
  // "Items".
  IMDSNotification *notification = CreateIMDSNotification(row, "ITEMS");
  ASSERT_NE(notification, nullptr);
  EXPECT_STREQ(notification->tableName, "Items");
  const RowObject *copy = notification->row;
  EXPECT_EQ(copy->state, ROW_STATE_STORED | ROW_STATE_UPDATED);
  // The copy is detached from the table's row chain.
  EXPECT_EQ(copy->next, nullptr);
  // The value has been copied into separate memory, so the listener cannot change the table's row
  // through it.
  EXPECT_NE(copy->values[0], row->values[0]);
  EXPECT_EQ(int_of(copy->values[0]), 5);
  EXPECT_EQ(copy->sizes[0], 4);
  ASSERT_NE(copy->values[1], nullptr);  // NULL becomes an empty value
  EXPECT_STREQ(static_cast<const char *>(copy->values[1]), "");
  // A creation timestamp with a date part is attached to each notification.
  ASSERT_NE(notification->timestamp, nullptr);
  ASSERT_NE(notification->timestamp->date, nullptr);
  EXPECT_GE(notification->timestamp->date->year, 2024);
  // The caller owns the notification and frees it with its own free function.
  FreeIMDSNotification(notification);

  // An unknown table or a null row gives no notification at all.
  EXPECT_EQ(CreateIMDSNotification(row, "Missing"), nullptr);
  EXPECT_EQ(CreateIMDSNotification(nullptr, "Items"), nullptr);
}

TEST_F(NotificationTest, SendNotificationLooksTheTableUpByName) {
  ASSERT_EQ(AddNotificationListener("L", 0, record, 1, items_only_), TRUE);
  RowObject *row = add_item(3);
  // Clearing here drops the entry made by the add, so only the explicit sends below are counted.
  heard.clear();
  qvtest::LogCapture log;
  // The lowercase name still finds Items, and the listener sees the registered spelling.
  SendNotification(row, "items");
  EXPECT_EQ(heard, std::vector<std::string>{"L:Items:2:3"});
  SendNotification(row, "Missing");  // no notification can be made
  EXPECT_EQ(heard.size(), 1u);
  EXPECT_TRUE(log.has("TRACE", "In send notification\n"));
  EXPECT_TRUE(log.has("TRACE", "In CreateIMDSNotification \n"));
}

}  // namespace
