#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/Routine.h"
#include "common/Vector.h"
#include "platform/Services.h"

namespace ttt {

class GameObject;
class Scene;

// Behaviour attached to a scene object. Copied when a template is instantiated.
class Component {
 public:
  Component() = default;
  Component(const Component&) : owner_(nullptr) {}
  Component& operator=(const Component&) = delete;
  virtual ~Component();

  virtual std::unique_ptr<Component> Clone() const = 0;
  // Once, when the scene creates the object (or when an instantiated object appears).
  virtual void OnCreate() {}
  // Once, the first time the object is active after every object has been created.
  virtual void Start() {}
  // Every frame while the object is active.
  virtual void Update() {}
  // The player pressed the object's pressable area.
  virtual void OnPress() {}
  // The system is about to send the program to the background, where it may be ended without another word: keep
  // what must survive. Every created component hears it, active or not.
  virtual void OnEnterBackground() {}
  // The program is back in front of the player.
  virtual void OnEnterForeground() {}

  GameObject& gameObject() const { return *owner_; }
  Scene& scene() const;
  Services& services() const;

  // Timed routines hosted by this component; all of them end when it goes away.
  RoutineHandle StartRoutine(Routine routine);
  void StopRoutine(RoutineHandle handle);
  void StopAllRoutines();

 private:
  friend class GameObject;
  friend class Scene;
  GameObject* owner_ = nullptr;
};

// Gives a component its copy for template instantiation.
template <class Derived>
class ComponentOf : public Component {
 public:
  std::unique_ptr<Component> Clone() const override {
    return std::make_unique<Derived>(static_cast<const Derived&>(*this));
  }
};

// A named object in the scene tree with a world position and components.
class GameObject {
 public:
  GameObject(Scene& scene, std::string name);
  GameObject(const GameObject&) = delete;
  GameObject& operator=(const GameObject&) = delete;
  ~GameObject();

  std::string name;

  Scene& scene() const { return *scene_; }
  GameObject* parent() const { return parent_; }
  const std::vector<std::unique_ptr<GameObject>>& children() const { return children_; }
  GameObject* FindChild(const std::string& childName) const;

  bool activeSelf() const { return active_; }
  bool activeInHierarchy() const;
  // Shows or hides the object; the first activation after scene start starts its components.
  void SetShown(bool active);
  bool IsTemplate() const { return isTemplate_; }
  bool IsDestroyed() const { return destroyed_; }

  Vector3 position() const { return position_; }
  // Moves the object and its children with it.
  void SetPosition(Vector3 world);

  template <class T, class... Args>
  T& AddComponent(Args&&... args) {
    auto component = std::make_unique<T>(std::forward<Args>(args)...);
    T& ref = *component;
    Attach(std::move(component));
    return ref;
  }
  template <class T>
  T* GetComponent() const {
    for (const auto& c : components_) {
      if (auto* t = dynamic_cast<T*>(c.get())) return t;
    }
    return nullptr;
  }
  const std::vector<std::unique_ptr<Component>>& components() const { return components_; }

 private:
  friend class Scene;
  void Attach(std::unique_ptr<Component> component);
  void AwakeTree();
  void StartTree();
  void UpdateTree();

  Scene* scene_;
  GameObject* parent_ = nullptr;
  std::vector<std::unique_ptr<GameObject>> children_;
  std::vector<std::unique_ptr<Component>> components_;
  Vector3 position_;
  bool active_ = true;
  bool created_ = false;
  bool started_ = false;
  bool destroyed_ = false;
  bool isTemplate_ = false;
};

// A template is an object kept outside the scene tree that instantiation copies.
using Prefab = const GameObject*;

// Owns every object; runs the start-up order and the frame loop.
class Scene {
 public:
  explicit Scene(Services services);
  Scene(const Scene&) = delete;
  Scene& operator=(const Scene&) = delete;
  ~Scene();

  Services& services() { return services_; }
  DebugLog& log() { return services_.log; }
  RoutineScheduler& routines() { return routines_; }

  // A new object at the top level, or as the last child of `parent`. Before Begin() it only waits;
  // afterwards it wakes at once and starts at the next frame.
  GameObject& CreateObject(std::string name, GameObject* parent = nullptr);
  // A template to configure; it never wakes, starts or updates.
  GameObject& CreateTemplate(std::string name);
  // A copy of `prefab` with its components and children at `world`, as a child of `parent` or at the top.
  GameObject* MakeFromTemplate(Prefab prefab, Vector3 world, GameObject* parent = nullptr);
  // Takes the object and its children out of the scene at once; memory is released at the frame's end.
  void Destroy(GameObject* object);

  // The start-up order: every created object wakes, then every active one starts.
  void Begin();
  bool HasBegun() const { return begun_; }

  // One frame of `deltaSeconds`: pending starts, updates, routines, then removals.
  void Frame(double deltaSeconds);
  // The clock moves on to the moment input is handled, without a frame (see RoutineScheduler::Pass).
  void PassTime(double seconds) { routines_.Pass(seconds); }
  // The manual clock: runs whole frames of `step` seconds until `seconds` have passed.
  void Advance(double seconds, double step = 1.0 / 60.0);

  // Delivers a press to the object's components, if it is active.
  void Press(GameObject& object);
  // Tells every component that the program goes to the background, or is back in front.
  void EnterBackground();
  void EnterForeground();

  const std::vector<std::unique_ptr<GameObject>>& roots() const { return roots_; }
  // Depth-first search over the active and inactive objects for the first one with this name.
  GameObject* Find(const std::string& name) const;
  // Every live object, depth first.
  void ForEach(const std::function<void(GameObject&)>& visit) const;

 private:
  friend class GameObject;
  std::unique_ptr<GameObject> Detach(GameObject& object);
  std::unique_ptr<GameObject> CloneTree(const GameObject& source, GameObject* parent);
  void StartPending();
  void NotifyAll(void (Component::*notification)());

  Services services_;
  RoutineScheduler routines_;
  std::vector<std::unique_ptr<GameObject>> roots_;
  std::vector<std::unique_ptr<GameObject>> templates_;
  std::vector<std::unique_ptr<GameObject>> graveyard_;
  std::vector<GameObject*> pendingStart_;
  bool begun_ = false;
};

}  // namespace ttt
