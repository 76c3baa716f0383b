// platform/common/profile_kinds.h - the kinds of rule that a build profile (profile.h) chooses
// from; the choice itself is made in the profile of each deliverable.
#pragma once

namespace profile {

// How the platform's text mode ("rt", -t1) treats the bytes of a file.
enum class TextFlavour { ntConsole, dos, os2 };

// Which bytes separate path components, what is a root and whether a drive prefix exists.
enum class PathRules { dos, posix };

}  // namespace profile
