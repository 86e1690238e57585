#include "engine/scene.h"

#include "engine/groups.h"

void Scene_Delink_Light(Scene* scene, Light* light)
{
    for (LightSet* node = scene->activeLights; node; node = node->next)
        if (node->light == light)
        {
            Light_Remove_From_Set(node, &scene->activeLights);
            return;
        }
}
