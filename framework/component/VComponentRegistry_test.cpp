/*
 * Checks the component registry together with the two factory templates, one for objects built per
 * call and one for an object shared by the process. Small test components count constructions and
 * destructions in process-wide counters, so a refusal or a last release is judged by what was
 * built and what was freed. The fixture empties the registry, zeroes the counters and registers
 * three test factories before a test body runs. Some tests go through CreateInstance, where the
 * instance name picks a factory and the factory judges the class id; others call the templates
 * directly to watch preparation and reference counts.
 */
#include "framework/component/VComponentRegistry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "framework/component/VNewComponent.h"
#include "framework/component/VSharedComponent.h"
#include "framework/storage/VDataStorage.h"
#include "testsupport/TempDir.h"

namespace {

using _tamor_framework::CVComponentRegistry;
using _tamor_framework::CVNewComponent;
using _tamor_framework::CVRefCount;
using _tamor_framework::CVSharedComponent;
using _tamor_framework::IVInterface;
using _tamor_framework::VCOM_FAIL;
using _tamor_framework::VCOM_NOTIMPL;
using _tamor_framework::VCOM_OK;
using _tamor_framework::VComResultText;
using _tamor_vi::CVString;

// Atomic because the thread test builds and destroys components on several threads at once.
std::atomic<int> g_built{0};
std::atomic<int> g_destroyed{0};

// A component built new per call that answers to one class id.
template <class Self>
class Counted : public IVInterface {
public:
    Counted() { ++g_built; }
    ~Counted() override { ++g_destroyed; }
    // A refusal leaves out as it was. On success the reference added here belongs to the caller,
    // so a newly built object leaves its factory with a count of 1.
    int QueryInterface(const CVString& classId, void** out) override {
        if (!out || classId.Compare("test_thing_control") != 0) return VCOM_NOTIMPL;
        AddRef();
        *out = static_cast<IVInterface*>(this);
        return VCOM_OK;
    }
    // The cast gives the template the concrete type, so that its VDelete gets the same type that
    // VNew created.
    int Release() override { return CVNewComponent<Self>::Release(static_cast<Self*>(this), ref); }
    int AddRef() override { return ref.Add(); }
    // Starts at 0, since construction takes no reference; an object made with VNew alone has none
    // until AddRef.
    CVRefCount ref;
    // Set by a prepare callback, as evidence that it ran before the object was handed out.
    int prepared = 0;
};

// A layer: built first, its query decides.
class TestLayer : public Counted<TestLayer> {};

// A non-layer component: the class id is checked before anything is built.
class TestComponent : public Counted<TestComponent> {
public:
    // The template detects this member and asks it before construction. TestLayer has none, so it
    // is built even for an id that its query then refuses.
    static int AnswersTo(const CVString& classId) { return classId.Compare("test_thing_control") == 0; }
};

int CreateLayer(const CVString& classId, void** out) { return CVNewComponent<TestLayer>::Create(classId, out); }
int CreateChecked(const CVString& classId, void** out) { return CVNewComponent<TestComponent>::Create(classId, out); }

// Stays 0 as long as the second registration under a taken name is refused.
int g_secondFactoryCalls = 0;
// Succeeds with a null out, so if it ever replaced the first factory, both the counter and the
// missing component would show it.
int CreateSecond(const CVString&, void** out) {
    ++g_secondFactoryCalls;
    if (out) *out = nullptr;
    return VCOM_OK;
}

// One object per process.
class SharedThing : public IVInterface {
public:
    SharedThing() { ++g_built; }
    ~SharedThing() override { ++g_destroyed; }
    // Asked twice for a creation: by the template before it looks for an instance, and again by
    // QueryInterface.
    static int AnswersTo(const CVString& classId) { return classId.Compare("test_shared_control") == 0; }
    int QueryInterface(const CVString& classId, void** out) override {
        if (!out || !AnswersTo(classId)) return VCOM_NOTIMPL;
        AddRef();
        *out = static_cast<IVInterface*>(this);
        return VCOM_OK;
    }
    // The last release has to go through the template: it drops the count, clears the process-wide
    // pointer and destroys the object under one lock. Dropping ref directly would leave the
    // pointer set.
    int Release() override { return CVSharedComponent<SharedThing>::Release(this, ref); }
    int AddRef() override { return ref.Add(); }
    CVRefCount ref;
};

int CreateShared(const CVString& classId, void** out) { return CVSharedComponent<SharedThing>::Create(classId, out); }

// A factory that uses the registry itself (the lock is recursive).
int CreateNested(const CVString& classId, void** out) {
    // Passes the caller's class id and out straight on, so the component carries just the one
    // reference that the inner creation took.
    return CVComponentRegistry::CreateInstance(CVString("test_thing_0"), classId, out);
}

class Registry : public ::testing::Test {
protected:
    void SetUp() override {
        // The registry and the counters outlive a single test, so both start from a known state
        // here. Without this, Register below could meet a name that is already taken and fail.
        CVComponentRegistry::UnregisterAll();
        g_built = 0;
        g_destroyed = 0;
        g_secondFactoryCalls = 0;
        ASSERT_EQ(CVComponentRegistry::Register(CVString("test_thing_0"), CreateChecked), VCOM_OK);
        ASSERT_EQ(CVComponentRegistry::Register(CVString("test_layer_0"), CreateLayer), VCOM_OK);
        ASSERT_EQ(CVComponentRegistry::Register(CVString("test_shared_0"), CreateShared), VCOM_OK);
    }
    void TearDown() override { CVComponentRegistry::UnregisterAll(); }

    // out starts as null because some refusals do not write it; a failed creation therefore gives
    // null whichever way the factory refused. The caller owns the one reference of a returned
    // component.
    static IVInterface* Create(const char* name, const char* classId, int* result = nullptr) {
        void* out = nullptr;
        int r = CVComponentRegistry::CreateInstance(CVString(name), CVString(classId), &out);
        if (result) *result = r;
        return static_cast<IVInterface*>(out);
    }
};

TEST(VComResult, EveryCodeHasItsText) {
    for (int code : {VCOM_OK, VCOM_FAIL, VCOM_NOTIMPL})
        EXPECT_STRNE(VComResultText(code), "unknown result code") << code;
    EXPECT_STREQ(VComResultText(12345), "unknown result code");
    // Both codes have the top bit set, so a 32-bit int holds them as negative numbers; the cast
    // allows comparison with the hexadecimal form.
    EXPECT_EQ(static_cast<unsigned>(VCOM_FAIL), 0x8000FFFFu);
    EXPECT_EQ(static_cast<unsigned>(VCOM_NOTIMPL), 0x80004001u);
}

TEST_F(Registry, TheFirstFactoryOfANameStays) {
    EXPECT_EQ(CVComponentRegistry::Register(CVString("test_thing_0"), CreateSecond), VCOM_FAIL);
    // Getting a real component back, with the second factory's counter still 0, shows that the
    // refused Register did not replace the stored entry.
    IVInterface* c = Create("test_thing_0", "test_thing_control");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(g_secondFactoryCalls, 0);
    EXPECT_EQ(c->Release(), 0);
    EXPECT_EQ(g_destroyed, 1);
    // Names compare exactly; a null factory is never stored.
    EXPECT_EQ(CVComponentRegistry::Register(CVString("Test_thing_0"), CreateSecond), VCOM_OK);
    EXPECT_EQ(CVComponentRegistry::Register(CVString("test_null_0"), nullptr), VCOM_FAIL);
    int r = 0;
    // The refused null factory left no entry behind, so its name fails just like one that was
    // never registered.
    EXPECT_EQ(Create("test_null_0", "test_thing_control", &r), nullptr);
    EXPECT_EQ(r, VCOM_FAIL);
}

TEST_F(Registry, RefusalsAndWhatTheyLeaveInOut) {
    // name, class id, result, out afterwards (1 untouched, 0 null); nothing
    // built survives.
    struct Case {
        const char* name;
        const char* classId;
        int result;
        int untouched;
    } cases[] = {
        {"test_unknown_0", "test_thing_control", VCOM_FAIL, 1},
        {"tamor_map_vitemlayer_0", "tamor_map_vitemlayer_control", VCOM_FAIL, 1},
        {"test_thing_0", "test_other_control", VCOM_NOTIMPL, 1},
        {"test_shared_0", "test_other_control", VCOM_NOTIMPL, 1},
        {"test_layer_0", "test_other_control", VCOM_NOTIMPL, 0},
    };
    // Its address is a value no factory would write, which separates an out left alone from one
    // set to null.
    int sentinel = 0;
    for (const Case& c : cases) {
        void* out = &sentinel;
        EXPECT_EQ(CVComponentRegistry::CreateInstance(CVString(c.name), CVString(c.classId), &out), c.result) << c.name;
        EXPECT_EQ(out, c.untouched ? static_cast<void*>(&sentinel) : nullptr) << c.name;
    }
    // Both are 1 here: only the layer row builds an object, and its refused query destroys it
    // again. The other rows stop at an unknown name or at AnswersTo.
    EXPECT_EQ(g_built, g_destroyed);
    // A null out builds nothing.
    for (const char* name : {"test_thing_0", "test_layer_0", "test_shared_0"}) {
        EXPECT_EQ(CVComponentRegistry::CreateInstance(CVString(name), CVString("test_thing_control"), nullptr),
                  VCOM_NOTIMPL)
            << name;
    }
    EXPECT_EQ(g_built, 1);  // the layer factory builds before it asks the query
    // After UnregisterAll every name is unknown.
    CVComponentRegistry::UnregisterAll();
    // Checked with the sentinel again: an unknown name must leave out alone, even one that worked
    // before.
    void* out = &sentinel;
    EXPECT_EQ(CVComponentRegistry::CreateInstance(CVString("test_thing_0"), CVString("test_thing_control"), &out),
              VCOM_FAIL);
    EXPECT_EQ(out, &sentinel);
}

TEST_F(Registry, ASharedComponentIsCountedAndBuiltAfreshAfterItsLastRelease) {
    IVInterface* a = Create("test_shared_0", "test_shared_control");
    IVInterface* b = Create("test_shared_0", "test_shared_control");
    ASSERT_NE(a, nullptr);
    // The second creation finds the living instance and only adds a reference, giving a count of 2
    // with one construction.
    EXPECT_EQ(a, b);
    EXPECT_EQ(g_built, 1);
    EXPECT_EQ(b->Release(), 1);
    EXPECT_EQ(a->Release(), 0);
    EXPECT_EQ(g_destroyed, 1);
    // The last release also cleared the process-wide pointer; otherwise the next creation would
    // hand out a destroyed object.
    EXPECT_EQ(CVSharedComponent<SharedThing>::Instance(), nullptr);
    IVInterface* c = Create("test_shared_0", "test_shared_control");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(g_built, 2);
    // The count starts at 1 from the creation, so it runs 2, 1, 0 through the calls below.
    EXPECT_EQ(c->AddRef(), 2);
    EXPECT_EQ(c->Release(), 1);
    EXPECT_EQ(c->Release(), 0);
}

TEST_F(Registry, ANewComponentIsReadiedBeforeItIsHandedOutAndDestroyedWhenItCannotBe) {
    void* out = nullptr;
    // The assignment in the callback yields 1, and a non-zero result is what lets creation go on
    // to the query.
    ASSERT_EQ(CVNewComponent<TestComponent>::Create(CVString("test_thing_control"), &out,
                                                    [](TestComponent& c) { return c.prepared = 1; }),
              VCOM_OK);
    // out was stored from an IVInterface pointer, so it is turned back into that type first and
    // only then cast down to the concrete class.
    auto* c = static_cast<TestComponent*>(static_cast<IVInterface*>(out));
    EXPECT_EQ(c->prepared, 1);
    EXPECT_EQ(c->ref.Get(), 1);  // the caller's reference only
    EXPECT_EQ(c->Release(), 0);
    EXPECT_EQ(g_destroyed, 1);

    // A refused preparation frees the object and gives no interface.
    int sentinel = 0;
    out = &sentinel;
    EXPECT_EQ(CVNewComponent<TestLayer>::Create(CVString("test_thing_control"), &out, [](TestLayer&) { return 0; }),
              VCOM_FAIL);
    EXPECT_EQ(out, nullptr);
    // One object from the first part and one from this refused preparation; both have been
    // destroyed by now.
    EXPECT_EQ(g_built, 2);
    EXPECT_EQ(g_destroyed, 2);

    // A query other than QueryInterface: its refusal frees the object too.
    out = &sentinel;
    // This query never writes out, so the null seen afterwards comes from the template's own
    // clean-up and not from the query.
    EXPECT_EQ(CVNewComponent<TestLayer>::Create(
                  CVString("test_thing_control"), &out, [](TestLayer&) { return 1; },
                  [](TestLayer&, const CVString&, void**) { return VCOM_NOTIMPL; }),
              VCOM_NOTIMPL);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(g_built, 3);
    EXPECT_EQ(g_destroyed, 3);
}

TEST_F(Registry, ASharedComponentIsReadiedOnceWhenItIsBuilt) {
    int prepared = 0;
    // Returns nothing, unlike the callback of CVNewComponent: the shared template does not look at
    // a result, so preparation cannot refuse here.
    auto prepare = [&prepared](SharedThing&) { ++prepared; };
    // Obtain builds without taking a reference; Create then hands out the same one.
    SharedThing* t = CVSharedComponent<SharedThing>::Obtain(prepare);
    ASSERT_NE(t, nullptr);
    // An instance that Obtain built is alive with no owner; it stays until somebody takes a
    // reference and drops it.
    EXPECT_EQ(t->ref.Get(), 0);
    // The instance already exists, so prepare is not run a second time; the counter is checked
    // below.
    EXPECT_EQ(CVSharedComponent<SharedThing>::Obtain(prepare), t);
    void* out = nullptr;
    ASSERT_EQ(CVSharedComponent<SharedThing>::Create(CVString("test_shared_control"), &out, prepare), VCOM_OK);
    EXPECT_EQ(out, static_cast<IVInterface*>(t));
    EXPECT_EQ(prepared, 1);
    EXPECT_EQ(g_built, 1);
    // Create took the only reference, so this one release goes from 1 to 0 and ends an instance
    // that was built by Obtain.
    EXPECT_EQ(t->Release(), 0);
    EXPECT_EQ(CVSharedComponent<SharedThing>::Instance(), nullptr);
}

TEST_F(Registry, ReleaseAtCountZeroAnswersMinusOneAndDestroysNothing) {
    // Built without a factory, so the count is 0 and no query has added a reference.
    TestComponent* t = VNew(TestComponent, 1);
    EXPECT_EQ(t->Release(), -1);
    EXPECT_EQ(t->Release(), -1);
    EXPECT_EQ(g_destroyed, 0);
    // The two refused releases did not push the count below 0: one AddRef brings it to 1, and the
    // next release destroys the object as usual.
    EXPECT_EQ(t->AddRef(), 1);
    EXPECT_EQ(t->Release(), 0);
    EXPECT_EQ(g_destroyed, 1);
}

// The instance name selects the factory, the class id the engine: both
// storage names serve both engines.
TEST_F(Registry, TheStorageEngineIsChosenByClassId) {
    using _tamor_framework::CreateDataStorageInstance;
    using _tamor_framework::IVDataStorageInterface;
    // SetUp registered only the test factories, so the storage names are added here, both with the
    // same factory.
    for (const char* name : {_tamor_framework::kDataStorageSqliteName, _tamor_framework::kDataStorageFileName})
        ASSERT_EQ(CVComponentRegistry::Register(CVString(name), CreateDataStorageInstance), VCOM_OK);
    // instance name, class id, the files the store makes
    const struct {
        const char* name;
        const char* classId;
        // The sqlite rows repeat their single file name to fill both places, which just checks it
        // twice.
        const char* files[2];
    } cases[] = {
        {"tamor_base_datastorage_sqlite_0", "tamor_base_datastorage_file_engine", {"T.idx", "T.dat"}},
        {"tamor_base_datastorage_sqlite_0", "tamor_base_datastorage_sqlite_engine", {"T.sdb", "T.sdb"}},
        {"tamor_base_datastorage_file_0", "tamor_base_datastorage_sqlite_engine", {"T.sdb", "T.sdb"}},
        {"tamor_base_datastorage_file_0", "tamor_base_datastorage_file_engine", {"T.idx", "T.dat"}},
    };
    for (const auto& c : cases) {
        // A new directory for each row, so that files left by one engine cannot satisfy the check
        // of another.
        tamor_test::TempDir dir;
        auto* s = static_cast<IVDataStorageInterface*>(Create(c.name, c.classId));
        ASSERT_NE(s, nullptr) << c.name << " " << c.classId;
        ASSERT_EQ(s->Init(CVString(dir.path().c_str()), CVString("T"), CVString("fifo"), 2, 10, -1), 1);
        ASSERT_EQ(s->Put(CVString("k"), "v", 1), 1);
        // The store is released down to 0 before its files are read, so the check looks at what
        // remains after the store is gone.
        EXPECT_EQ(s->Release(), 0);
        for (const char* f : c.files)
            EXPECT_FALSE(tamor_test::ReadFileBytes(dir.file(f)).empty()) << c.name << " " << c.classId << " " << f;
        // Picks a file of the engine that was not asked for: T.idx for a row that expects T.sdb,
        // and T.sdb for a row that expects T.idx and T.dat.
        const char* other = std::string(c.files[0]) == "T.sdb" ? "T.idx" : "T.sdb";
        EXPECT_TRUE(tamor_test::ReadFileBytes(dir.file(other)).empty()) << c.name << " " << c.classId;
    }
    int sentinel = 0;
    void* out = &sentinel;
    // The id belongs to another component, so the storage factory refuses it and must leave out
    // untouched.
    EXPECT_EQ(CVComponentRegistry::CreateInstance(CVString("tamor_base_datastorage_file_0"),
                                                  CVString("tamor_base_httpclientpool_control"), &out),
              VCOM_NOTIMPL);
    EXPECT_EQ(out, &sentinel);
}

TEST_F(Registry, AFactoryMayUseTheRegistry) {
    // The outer CreateInstance is still running when the factory starts the inner one, so a lock
    // held across the factory call must let the same thread in again.
    ASSERT_EQ(CVComponentRegistry::Register(CVString("test_nested_0"), CreateNested), VCOM_OK);
    IVInterface* c = Create("test_nested_0", "test_thing_control");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->Release(), 0);
}

// Threads that create and release the shared component at once never get a
// component that is being destroyed (the sanitizer sees any use after free)
// and leave nothing behind.
TEST_F(Registry, SharedComponentSurvivesCreationAndReleaseFromManyThreads) {
    std::vector<std::thread> threads;
    // Workers only count failures; the assertion is made on the test's own thread after the join.
    std::atomic<int> failures{0};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&failures] {
            for (int i = 0; i < 500; ++i) {
                IVInterface* c = Create("test_shared_0", "test_shared_control");
                if (!c) {
                    ++failures;
                    continue;
                }
                // Each round takes two references, one from the creation and one here, and drops
                // both. The count can reach 0 in any round while another thread is creating, which
                // is the overlap this test wants.
                c->AddRef();
                c->Release();
                c->Release();
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(CVSharedComponent<SharedThing>::Instance(), nullptr);
    // How many instances were built depends on how the threads interleave, from 1 up to 4 x 500 =
    // 2000, so only the balance can be checked.
    EXPECT_EQ(g_built, g_destroyed);
}

}  // namespace
