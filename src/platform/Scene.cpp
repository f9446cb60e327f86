/*
 * Owns the object tree and drives each object from OnCreate through Start to a per-frame Update.
 * Nothing wakes before Begin; after it, new objects wake at once and queue to start at the next
 * frame. Frame starts what is pending, updates the tree, ticks the routines and only then frees
 * destroyed objects. Handlers may create or destroy objects, so the lifecycle walks go over
 * snapshots of raw pointers, which stay valid because destroyed objects wait in the graveyard.
 */
#include "platform/Scene.h"

#include <algorithm>
#include <cmath>

namespace ttt {

Component::~Component() {
  // Stopping the routines here keeps them from running on a destroyed component.
  if (owner_ != nullptr) owner_->scene().routines().StopAll(this);
}

Scene& Component::scene() const { return owner_->scene(); }
Services& Component::services() const { return owner_->scene().services(); }

RoutineHandle Component::StartRoutine(Routine routine) { return scene().routines().Start(this, std::move(routine)); }
void Component::StopRoutine(RoutineHandle handle) { scene().routines().Stop(handle); }
void Component::StopAllRoutines() { scene().routines().StopAll(this); }

GameObject::GameObject(Scene& scene, std::string objectName) : name(std::move(objectName)), scene_(&scene) {}

GameObject::~GameObject() {
  // Children first, then this object's components, so nothing outlives what it points at.
  children_.clear();
  components_.clear();
}

GameObject* GameObject::FindChild(const std::string& childName) const {
  for (const auto& c : children_) {
    if (c->name == childName) return c.get();
  }
  return nullptr;
}

bool GameObject::activeInHierarchy() const {
  for (const GameObject* o = this; o != nullptr; o = o->parent_) {
    if (!o->active_ || o->destroyed_) return false;
  }
  return !isTemplate_;
}

void GameObject::SetShown(bool active) {
  active_ = active;
  // Starts what was hidden until now; under a hidden parent only the flag changes, and showing the
  // parent later starts it.
  if (active && scene_->HasBegun() && activeInHierarchy()) StartTree();
}

void GameObject::SetPosition(Vector3 world) {
  const Vector3 delta = world - position_;
  position_ = world;
  // Positions are in world space, so children move by the same delta: a parent going from x 0 to 2
  // takes a child from 1 to 3.
  for (auto& c : children_) c->SetPosition(c->position_ + delta);
}

void GameObject::Attach(std::unique_ptr<Component> component) {
  component->owner_ = this;
  Component& ref = *component;
  components_.push_back(std::move(component));
  // The owner is set by now, so OnCreate can reach the scene. On an object not yet woken,
  // AwakeTree makes this call later.
  if (created_) ref.OnCreate();
}

void GameObject::AwakeTree() {
  // Hidden objects wake too; only Start waits until they are shown.
  if (isTemplate_ || destroyed_) return;
  if (!created_) {
    created_ = true;
    for (std::size_t i = 0; i < components_.size(); ++i) components_[i]->OnCreate();
  }
  // A snapshot: an object that destroys itself while waking leaves the list, and the next one must still wake.
  std::vector<GameObject*> kids;
  for (auto& c : children_) kids.push_back(c.get());
  for (GameObject* k : kids) {
    if (!k->destroyed_) k->AwakeTree();
  }
}

void GameObject::StartTree() {
  if (!activeInHierarchy()) return;
  AwakeTree();
  // Only the components are guarded: the walk goes on through a started object to reach children
  // shown or added since.
  if (!started_) {
    started_ = true;
    for (std::size_t i = 0; i < components_.size(); ++i) components_[i]->Start();
  }
  std::vector<GameObject*> kids;
  for (auto& c : children_) kids.push_back(c.get());
  for (GameObject* k : kids) {
    if (!k->destroyed_) k->StartTree();
  }
}

void GameObject::UpdateTree() {
  if (!activeInHierarchy() || !started_) return;
  std::vector<Component*> comps;
  for (auto& c : components_) comps.push_back(c.get());
  for (Component* c : comps) {
    if (!destroyed_) c->Update();
  }
  std::vector<GameObject*> kids;
  for (auto& c : children_) kids.push_back(c.get());
  for (GameObject* k : kids) k->UpdateTree();
}

Scene::Scene(Services services) : services_(std::move(services)) {}

Scene::~Scene() {
  // Cleared while the other members still exist, since component destructors call into the scene's
  // routines.
  roots_.clear();
  graveyard_.clear();
  templates_.clear();
}

GameObject& Scene::CreateObject(std::string name, GameObject* parent) {
  auto object = std::make_unique<GameObject>(*this, std::move(name));
  GameObject& ref = *object;
  if (parent != nullptr) {
    ref.parent_ = parent;
    ref.position_ = parent->position_;
    parent->children_.push_back(std::move(object));
  } else {
    roots_.push_back(std::move(object));
  }
  if (begun_) {
    // There are no components yet, so this only marks the object as woken, and Attach then runs
    // each OnCreate. Start waits for the next frame, which leaves the caller time to finish
    // setting up.
    ref.AwakeTree();
    pendingStart_.push_back(&ref);
  }
  return ref;
}

GameObject& Scene::CreateTemplate(std::string name) {
  auto object = std::make_unique<GameObject>(*this, std::move(name));
  object->isTemplate_ = true;
  GameObject& ref = *object;
  templates_.push_back(std::move(object));
  return ref;
}

std::unique_ptr<GameObject> Scene::CloneTree(const GameObject& source, GameObject* parent) {
  auto copy = std::make_unique<GameObject>(*this, source.name);
  copy->parent_ = parent;
  copy->position_ = source.position_;
  copy->active_ = source.active_;
  for (const auto& c : source.components_) {
    auto clone = c->Clone();
    // Linked by hand rather than through Attach, so no component wakes before the whole copy
    // exists and stands in place.
    clone->owner_ = copy.get();
    copy->components_.push_back(std::move(clone));
  }
  for (const auto& child : source.children_) copy->children_.push_back(CloneTree(*child, copy.get()));
  return copy;
}

GameObject* Scene::MakeFromTemplate(Prefab prefab, Vector3 world, GameObject* parent) {
  if (prefab == nullptr) return nullptr;
  auto copy = CloneTree(*prefab, parent);
  // Moving the root shifts the copied children with it, before OnCreate can read a position.
  copy->SetPosition(world);
  GameObject& ref = *copy;
  if (parent != nullptr) {
    parent->children_.push_back(std::move(copy));
  } else {
    roots_.push_back(std::move(copy));
  }
  if (begun_) {
    ref.AwakeTree();
    pendingStart_.push_back(&ref);
  }
  return &ref;
}

std::unique_ptr<GameObject> Scene::Detach(GameObject& object) {
  auto& siblings = object.parent_ != nullptr ? object.parent_->children_ : roots_;
  auto it = std::find_if(siblings.begin(), siblings.end(), [&](const auto& p) { return p.get() == &object; });
  if (it == siblings.end()) return nullptr;
  std::unique_ptr<GameObject> owned = std::move(*it);
  siblings.erase(it);
  return owned;
}

void Scene::Destroy(GameObject* object) {
  if (object == nullptr || object->destroyed_ || object->isTemplate_) return;
  auto owned = Detach(*object);
  std::function<void(GameObject&)> mark = [&](GameObject& o) {
    o.destroyed_ = true;
    // The queue holds raw pointers, which would dangle once the graveyard is emptied.
    std::erase(pendingStart_, &o);
    for (auto& c : o.children_) mark(*c);
  };
  mark(*object);
  if (owned) graveyard_.push_back(std::move(owned));
}

void Scene::Begin() {
  if (begun_) return;
  begun_ = true;
  std::vector<GameObject*> tops;
  for (auto& r : roots_) tops.push_back(r.get());
  // Waking is a pass of its own, so that a Start in the second pass finds the other roots woken.
  for (GameObject* r : tops) {
    if (!r->destroyed_) r->AwakeTree();
  }
  tops.clear();
  for (auto& r : roots_) tops.push_back(r.get());
  for (GameObject* r : tops) {
    if (!r->destroyed_) r->StartTree();
  }
  pendingStart_.clear();
}

void Scene::StartPending() {
  // Taken out first, so objects created during a Start wait for the next frame. A hidden one is
  // not started here; SetShown does it.
  auto pending = std::move(pendingStart_);
  pendingStart_.clear();
  for (GameObject* o : pending) o->StartTree();
}

void Scene::Frame(double deltaSeconds) {
  StartPending();
  std::vector<GameObject*> tops;
  for (auto& r : roots_) tops.push_back(r.get());
  for (GameObject* r : tops) {
    if (!r->destroyed_) r->UpdateTree();
  }
  routines_.Tick(deltaSeconds);
  // Last, because the snapshots above and in UpdateTree may still point at objects destroyed this
  // frame.
  graveyard_.clear();
}

void Scene::Advance(double seconds, double step) {
  // Rounded because 0.3 / 0.1 is slightly below 3 in floating point and would be cut to 2 frames.
  const auto frames = static_cast<long>(std::llround(seconds / step));
  for (long i = 0; i < frames; ++i) Frame(step);
}

void Scene::Press(GameObject& object) {
  if (!object.activeInHierarchy()) return;
  std::vector<Component*> comps;
  for (auto& c : object.components_) comps.push_back(c.get());
  for (Component* c : comps) {
    if (!object.destroyed_) c->OnPress();
  }
}

void Scene::EnterBackground() { NotifyAll(&Component::OnEnterBackground); }

void Scene::EnterForeground() { NotifyAll(&Component::OnEnterForeground); }

// Destroyed objects stay in memory until the frame's end, so a handler that destroys one leaves the list valid.
void Scene::NotifyAll(void (Component::*notification)()) {
  std::vector<Component*> comps;
  ForEach([&](GameObject& o) {
    for (auto& c : o.components_) comps.push_back(c.get());
  });
  for (Component* c : comps) (c->*notification)();
}

GameObject* Scene::Find(const std::string& name) const {
  GameObject* found = nullptr;
  ForEach([&](GameObject& o) {
    // ForEach cannot stop early, so later matches are ignored; hidden objects can be found too.
    if (found == nullptr && o.name == name) found = &o;
  });
  return found;
}

void Scene::ForEach(const std::function<void(GameObject&)>& visit) const {
  std::function<void(GameObject&)> walk = [&](GameObject& o) {
    visit(o);
    for (std::size_t i = 0; i < o.children_.size(); ++i) walk(*o.children_[i]);
  };
  for (std::size_t i = 0; i < roots_.size(); ++i) walk(*roots_[i]);
}

}  // namespace ttt
