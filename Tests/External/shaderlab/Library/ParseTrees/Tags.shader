// Tags merge outward-in: a key set by an outer level keeps its value; within
// one Tags block a repeated key takes the later value.
Shader "Test/Tags" {
Category {
    Tags { "RenderType" = "Opaque" }
    SubShader {
        Tags { "Queue" = "Transparent" "queue" = "Overlay" RenderMode = Fast }
        Pass {
            Tags { "Queue" = "Geometry" "LightMode" = "Vertex" }
        }
        GrabPass { Tags { "Queue" = "Background" } Name "grab" Tags { "Queue" = "Geometry" } }
    }
}
}
