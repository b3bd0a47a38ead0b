#pragma once

#include "System.Security.Cryptopp/ICryptography.h"

namespace System {
namespace Security {
namespace Cryptography {

class IAES : public ICryptography {};

}  // namespace Cryptography
}  // namespace Security
}  // namespace System
