#include "hubs/pump/failure.hpp"

namespace rudivedava::hubs::pump {

Failure Failure::from(const http::HttpError& error) {
  using http::ProblemKind;
  Failure f;
  f.message = error.message;
  f.category = http::category_of(error.problem.kind);
  switch (error.problem.kind) {
    case ProblemKind::certificate:
    case ProblemKind::tls:
    case ProblemKind::redirect:
    case ProblemKind::invalid_request:
    case ProblemKind::cancelled:
      f.permanent = true;
      break;
    default:
      f.try_next = true;
  }
  return f;
}

}  // namespace rudivedava::hubs::pump
