// The explicit, ordered list of engine classes. A class is entered here by its
// registration stub (IMPLEMENT_CLASS in the class's .cpp); the list is in
// ascending class-ID order so that it reads like the class table. Object
// itself and abstract bases without a stub are registered through their
// derived classes.

#include "Runtime/BaseClasses/ClassRegistration.h"

#include "Runtime/BaseClasses/Object.h"

// The stubs are declared here by hand so that the list needs no header of the classes it enters.
// Each is defined by its class's own .cpp, so a call below to a stub that nobody defines fails at
// link time. The order of these declarations has no effect.
void RegisterClass_GameObject();
void RegisterClass_Component();
void RegisterClass_LevelGameManager();
void RegisterClass_Transform();
void RegisterClass_TimeManager();
void RegisterClass_BehaviourManager();
void RegisterClass_Behaviour();
void RegisterClass_GameManager();
void RegisterClass_AudioManager();
void RegisterClass_InputManager();
void RegisterClass_EditorExtension();
void RegisterClass_Camera();
void RegisterClass_Material();
void RegisterClass_MeshRenderer();
void RegisterClass_Renderer();
void RegisterClass_Scene();
void RegisterClass_RenderManager();
void RegisterClass_PipelineManager();
void RegisterClass_MeshFilter();
void RegisterClass_BaseBehaviourManager();
void RegisterClass_LateBehaviourManager();
void RegisterClass_Mesh();
void RegisterClass_RenderLayer();
void RegisterClass_FixedBehaviourManager();
void RegisterClass_Shader();
void RegisterClass_Texture();
void RegisterClass_Texture2D();
void RegisterClass_Cubemap();
void RegisterClass_TextAsset();
void RegisterClass_NotificationManager();
void RegisterClass_Rigidbody();
void RegisterClass_PhysicsManager();
void RegisterClass_Collider();
void RegisterClass_MeshCollider();
void RegisterClass_BoxCollider();
void RegisterClass_UpdateManager();
void RegisterClass_AnimationClip();
void RegisterClass_AnimationManager();
void RegisterClass_Animation();
void RegisterClass_DelayedCallManager();
void RegisterClass_MonoManager();
void RegisterClass_MonoBehaviour();
void RegisterClass_MonoScript();
void RegisterClass_NamedObject();
void RegisterClass_QualitySettings();
void RegisterClass_TagManager();
void RegisterClass_AudioListener();
void RegisterClass_AudioSource();
void RegisterClass_AudioClip();
void RegisterClass_RenderTexture();
void RegisterClass_FlareLayer();
void RegisterClass_PlayerSettings();
void RegisterClass_PhysicMaterial();
void RegisterClass_SphereCollider();
void RegisterClass_BuildSettings();
void RegisterClass_CharacterController();
void RegisterClass_ScriptMapper();
void RegisterClass_TrailRenderer();
void RegisterClass_HaloManager();
void RegisterClass_AssetBundle();
void RegisterClass_ResourceManager();
void RegisterClass_PreloadData();
void RegisterClass_MasterServerInterface();
void RegisterClass_AudioBehaviour();
void RegisterClass_RenderSettings();
void RegisterClass_LightmapSettings();
void RegisterClass_Font();
void RegisterClass_GUILayer();
void RegisterClass_GUIText();
void RegisterClass_GUIElement();

// Calling every stub by name, instead of relying on static constructors, makes the linker keep the
// classes even when they sit in a static library, and enters them at a known point of start-up. A
// new class needs two lines: a declaration above and a call here. The stubs take no arguments, so
// the numbers beside the calls are notes for the reader; changing one does not change a class's
// ID.
void RegisterAllClasses()
{
    // The bound is set first so that it is in force when the first stub runs. The highest ID
    // entered below is 180, which fits under the bound of 200; a class with an ID beyond 200 would
    // need a larger bound.
    Object::SetMaxClassID(kDefaultMaxClassID);

    // The list follows the numbers, not the inheritance tree, and the numbers may have gaps, such
    // as 6, 10 and 12.
    RegisterClass_GameObject();            // 1
    RegisterClass_Component();             // 2
    RegisterClass_LevelGameManager();      // 3
    // The component requirement table accepts only registered classes. If it were built before
    // this call, the rows that name Transform would be dropped, and its built flag would keep them
    // from being tried again until the table is cleaned up.
    RegisterClass_Transform();             // 4
    RegisterClass_TimeManager();           // 5
    RegisterClass_BehaviourManager();      // 7
    RegisterClass_Behaviour();             // 8
    RegisterClass_GameManager();           // 9
    RegisterClass_AudioManager();          // 11
    RegisterClass_InputManager();          // 13
    RegisterClass_EditorExtension();       // 18
    RegisterClass_Camera();                // 20
    RegisterClass_Material();              // 21
    RegisterClass_MeshRenderer();          // 23
    RegisterClass_Renderer();              // 25
    RegisterClass_Texture();               // 27
    RegisterClass_Texture2D();             // 28
    RegisterClass_Scene();                 // 29
    RegisterClass_RenderManager();         // 30
    RegisterClass_PipelineManager();       // 31
    RegisterClass_MeshFilter();            // 33
    RegisterClass_BaseBehaviourManager();  // 34
    RegisterClass_LateBehaviourManager();  // 35
    RegisterClass_Mesh();                  // 43
    RegisterClass_FixedBehaviourManager(); // 46
    RegisterClass_QualitySettings();       // 47
    RegisterClass_Shader();                // 48
    RegisterClass_TextAsset();             // 49
    RegisterClass_NotificationManager();   // 52
    RegisterClass_Rigidbody();             // 54
    RegisterClass_PhysicsManager();        // 55
    RegisterClass_Collider();              // 56
    RegisterClass_UpdateManager();         // 63
    RegisterClass_MeshCollider();          // 64
    RegisterClass_BoxCollider();           // 65
    RegisterClass_RenderLayer();           // 67
    RegisterClass_AnimationManager();      // 71
    RegisterClass_AnimationClip();         // 74
    RegisterClass_TagManager();            // 78
    RegisterClass_AudioListener();         // 81
    // This stub enters the bases of AudioSource too, so AudioBehaviour is in the registry from
    // here on, although its own call comes at the end of the list. That is why a derived class may
    // stand ahead of its base.
    RegisterClass_AudioSource();           // 82
    RegisterClass_AudioClip();             // 83
    RegisterClass_RenderTexture();         // 84
    RegisterClass_Cubemap();               // 89
    RegisterClass_GUILayer();              // 92
    RegisterClass_ScriptMapper();          // 94
    RegisterClass_TrailRenderer();         // 96
    RegisterClass_DelayedCallManager();    // 98
    RegisterClass_RenderSettings();        // 104
    RegisterClass_Animation();             // 111
    // All script components share this one class ID. Code that must tell two scripts apart has to
    // compare their script classes, as CanRemoveComponent does.
    RegisterClass_MonoBehaviour();         // 114
    RegisterClass_MonoScript();            // 115
    RegisterClass_MonoManager();           // 116
    RegisterClass_FlareLayer();            // 124
    RegisterClass_HaloManager();           // 127
    RegisterClass_Font();                  // 128
    RegisterClass_PlayerSettings();        // 129
    RegisterClass_NamedObject();           // 130
    RegisterClass_GUIText();               // 132
    RegisterClass_GUIElement();            // 133
    RegisterClass_PhysicMaterial();        // 134
    RegisterClass_SphereCollider();        // 135
    RegisterClass_BuildSettings();         // 141
    RegisterClass_CharacterController();   // 143
    RegisterClass_AssetBundle();           // 142
    RegisterClass_ResourceManager();       // 147
    RegisterClass_PreloadData();           // 150
    RegisterClass_MasterServerInterface(); // 155
    RegisterClass_LightmapSettings();      // 157
    // AudioSource has already brought this class in as its base, so the call relies on the
    // registry accepting a class that is entered a second time.
    RegisterClass_AudioBehaviour();        // 180
}
