/*
 * Takes a Scene through waking, starting, updating, hiding, copying and destroying its objects,
 * and checks what runs and in what order. Recorder components append "tag:event" entries to one
 * list, which a test compares whole when order matters or searches when one event is in question.
 * Begin() wakes the objects made before it and then starts the shown ones; after that, Frame()
 * updates them.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/Scene.h"
#include "platform/Widgets.h"

namespace ttt {
namespace {

// Shared by every Recorder in the process, so SetUp empties it; otherwise entries from an earlier
// test would break the whole-list comparisons.
std::vector<std::string> gEvents;

struct Recorder : ComponentOf<Recorder> {
  std::string tag;
  void OnCreate() override { gEvents.push_back(tag + ":awake"); }
  void Start() override { gEvents.push_back(tag + ":start"); }
  void Update() override { gEvents.push_back(tag + ":update"); }
  void OnPress() override { gEvents.push_back(tag + ":press"); }
};

class SceneTest : public ::testing::Test {
 protected:
  DebugLog log;
  SeededRandom random;
  KeyState keys;
  Application app;
  Scene scene{Services{log, random, keys, app, ""}};

  void SetUp() override { gEvents.clear(); }
  Recorder& Make(const std::string& tag, GameObject* parent = nullptr) {
    auto& r = scene.CreateObject(tag, parent).AddComponent<Recorder>();
    // The tag is set after the component is added, so the ":awake" entries carry it only because
    // OnCreate waits for Begin().
    r.tag = tag;
    return r;
  }
};

TEST_F(SceneTest, EveryObjectWakesBeforeAnyStartsAndADisabledOneStartsWhenEnabled) {
  Make("a");
  Recorder& b = Make("b");
  // Hidden before Begin(), b still wakes with the others but gets neither its start nor any
  // updates.
  b.gameObject().SetShown(false);
  Make("c");
  scene.Begin();
  EXPECT_EQ(gEvents, (std::vector<std::string>{"a:awake", "b:awake", "c:awake", "a:start", "c:start"}));
  gEvents.clear();
  scene.Frame(0.016);
  EXPECT_EQ(gEvents, (std::vector<std::string>{"a:update", "c:update"}));
  gEvents.clear();
  // The first showing starts b straight away, with no frame in between; hiding and showing it
  // again must not start it twice.
  b.gameObject().SetShown(true);
  b.gameObject().SetShown(false);
  b.gameObject().SetShown(true);
  EXPECT_EQ(gEvents, (std::vector<std::string>{"b:start"}));
}

TEST_F(SceneTest, AnObjectThatDestroysItselfWhileWakingDoesNotStopTheNextFromWaking) {
  struct Duplicate : ComponentOf<Duplicate> {
    // The object goes while the scene is still going through the objects it has to wake, so that
    // pass must cope with the removal and not skip "after".
    void OnCreate() override { scene().Destroy(&gameObject()); }
  };
  scene.CreateObject("duplicate").AddComponent<Duplicate>();
  Make("after");
  scene.Begin();
  EXPECT_EQ(gEvents, (std::vector<std::string>{"after:awake", "after:start"}));
}

TEST_F(SceneTest, AnInactiveParentHidesItsChildren) {
  Recorder& parent = Make("parent");
  Recorder& child = Make("child", &parent.gameObject());
  parent.gameObject().SetShown(false);
  EXPECT_TRUE(child.gameObject().activeSelf());
  EXPECT_FALSE(child.gameObject().activeInHierarchy());
  scene.Begin();
  // The press goes straight to the child, with no hit test to filter it out, so the scene itself
  // has to refuse it. The child's own flag is still on; only its parent is hidden.
  scene.Press(child.gameObject());
  EXPECT_EQ(std::count(gEvents.begin(), gEvents.end(), "child:press"), 0);
}

TEST_F(SceneTest, InstantiatingCopiesComponentsAndChildrenAtThePosition) {
  GameObject& tmpl = scene.CreateTemplate("Mark");
  tmpl.AddComponent<SpriteDrawing>().sprite = "x";
  scene.CreateObject("Shadow", &tmpl).AddComponent<Text>().text = "child";
  GameObject& parent = scene.CreateObject("Parent");
  scene.Begin();

  GameObject* copy = scene.MakeFromTemplate(&tmpl, {2.4f, 4.8f, 0.0f}, &parent);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->parent(), &parent);
  EXPECT_EQ(copy->position(), (Vector3{2.4f, 4.8f, 0.0f}));
  EXPECT_EQ(copy->GetComponent<SpriteDrawing>()->sprite, "x");
  // A copied component must point to its new owner; if it kept the template's, its calls would act
  // on the template.
  EXPECT_EQ(&copy->GetComponent<SpriteDrawing>()->gameObject(), copy);
  ASSERT_EQ(copy->children().size(), 1u);
  EXPECT_EQ(copy->children()[0]->position(), (Vector3{2.4f, 4.8f, 0.0f}));
  EXPECT_EQ(copy->children()[0]->GetComponent<Text>()->text, "child");
  EXPECT_EQ(tmpl.GetComponent<SpriteDrawing>()->sprite, "x");
  EXPECT_EQ(scene.MakeFromTemplate(nullptr, {}), nullptr);
}

TEST_F(SceneTest, DestroyTakesTheObjectOutAtOnceAndStopsItsRoutines) {
  GameObject& parent = scene.CreateObject("Parent");
  Recorder& doomed = Make("doomed", &parent);
  scene.Begin();
  bool resumed = false;
  // The lambda is kept in a named variable because a coroutine reaches its captures through the
  // closure object, which must still exist whenever the routine resumes.
  auto routine = [&]() -> Routine {
    co_await WaitForSeconds{0.1f};
    resumed = true;
  };
  doomed.StartRoutine(routine());
  scene.Destroy(&doomed.gameObject());
  EXPECT_TRUE(parent.children().empty());
  EXPECT_EQ(scene.Find("doomed"), nullptr);
  // Half a second is well past the 0.1 s wait, so a routine that had survived its object would
  // have set the flag by now.
  scene.Advance(0.5);
  EXPECT_FALSE(resumed);
  EXPECT_EQ(std::count(gEvents.begin(), gEvents.end(), "doomed:update"), 0);
}

TEST_F(SceneTest, AnObjectDestroyedDuringUpdateIsNotTouchedAgain) {
  struct SelfDestroying : ComponentOf<SelfDestroying> {
    void Update() override { scene().Destroy(&gameObject()); }
  };
  scene.CreateObject("a").AddComponent<SelfDestroying>();
  Make("b");
  scene.Begin();
  scene.Frame(0.016);
  scene.Frame(0.016);
  EXPECT_EQ(scene.roots().size(), 1u);
  // Two updates in two frames show that b was not skipped in the first one, when the object ahead
  // of it removed itself.
  EXPECT_EQ(std::count(gEvents.begin(), gEvents.end(), "b:update"), 2);
}

}  // namespace
}  // namespace ttt
