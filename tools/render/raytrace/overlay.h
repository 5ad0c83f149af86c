// What the preview overlay draws: nothing, the visible silhouettes and creases, or the
// silhouettes and every crease with the hidden parts lighter. A saved shot holds it as its number.
#pragma once

namespace velqua::render {

enum class Overlay { kNone, kVisible, kAll };

}  // namespace velqua::render
