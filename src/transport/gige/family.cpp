#include "transport/gige/family.hpp"

#include "transport/gige/discovery.hpp"
#include "transport/gige/gige.hpp"

namespace rudivedava::transport::gige {

namespace {

class Family final : public camera::GigeFamily {
 public:
  std::vector<types::CameraInfo> discover(types::Duration timeout) const override { return gige::discover(timeout); }
  types::CameraInfo probe(std::string_view ipv4, types::Duration timeout) const override {
    auto address = Ipv4::parse(ipv4);
    if (!address) throw Error("invalid camera IPv4 address");
    return gige::probe(*address, timeout);
  }
  std::unique_ptr<types::Backend> open(const types::CameraInfo& info, types::Duration timeout) const override {
    return gige::open(info, timeout);
  }
};

}  // namespace

std::shared_ptr<const camera::GigeFamily> family() { return std::make_shared<const Family>(); }

}  // namespace rudivedava::transport::gige
