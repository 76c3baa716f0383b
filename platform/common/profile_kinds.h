// platform/common/profile_kinds.h - the kinds of rule that a build profile (profile.h) chooses
// from; the choice itself is made in the profile of each deliverable.
#pragma once

namespace profile {

// Which bytes separate path components, what is a root and whether a drive prefix exists.
enum class PathRules { dos, posix };

}  // namespace profile
