#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace ttt {

// The mobile advertising service as the game uses it. Events may arrive on a thread of the service's own.
class AdService {
 public:
  enum class Kind { Banner, Interstitial };
  // One advert created by the service; 0 names none.
  struct Advert {
    std::uint64_t id = 0;
    Kind kind = Kind::Banner;
    explicit operator bool() const { return id != 0; }
  };
  enum class BannerSize { IabFullBanner };  // 468 x 60
  enum class BannerPosition { Bottom };
  struct Request {};
  struct Failure {
    std::string message;
  };
  // The five events of an advert; the sender is the advert that raised it.
  struct Events {
    std::function<void(Advert)> loaded;
    std::function<void(Advert, const Failure&)> failedToLoad;
    std::function<void(Advert)> opening;
    std::function<void(Advert)> closed;
    std::function<void(Advert)> leavingApplication;
  };

  virtual ~AdService() = default;
  virtual void Initialize(const std::string& appId) = 0;
  virtual Advert CreateBanner(const std::string& adUnitId, BannerSize size, BannerPosition position) = 0;
  virtual Advert CreateInterstitial(const std::string& adUnitId) = 0;
  // Replaces the advert's handlers; an unknown advert is ignored.
  virtual void Subscribe(Advert advert, Events events) = 0;
  virtual Request BuildRequest() { return {}; }
  virtual void Load(Advert advert, const Request& request) = 0;
  virtual bool IsLoaded(Advert interstitial) const = 0;
  virtual void Show(Advert interstitial) = 0;
  // Waits until every event raised so far has reached its handler.
  virtual void Flush() = 0;
};

}  // namespace ttt
