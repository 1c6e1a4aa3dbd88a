// Anchor for the bundle resources library; the resources themselves are generated.
namespace murmelo {
int resourcesAnchor = 0;
}
