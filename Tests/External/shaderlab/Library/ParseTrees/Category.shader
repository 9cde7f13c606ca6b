// State written in a Category reaches every pass inside it, and nothing after it.
Shader "Test/Category" {
Category {
    ZWrite Off
    Cull Front
    SubShader {
        Pass { }
        Lighting On
        Pass { Cull Off }
    }
    Category {
        Blend One One
        SubShader { Pass { } }
    }
}
SubShader { Pass { } }
}
