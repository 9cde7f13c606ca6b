// One property of each kind, with the forms their defaults take.
Shader "Test/Properties" {
Properties {
    _Color ("Main Color", Color) = (1, 0.5, 0.25, 0)
    _Tint ("Tint", Color) = (0.5, 0.5, 0.5)
    _Offset ("Offset", Vector) = (1, 2, 3, 4)
    _Scale ("Scale", Vector) = (-1, -.5, 2)
    _Packed ("Packed", Float) = (4, 3, 2, 1)
    _Cutoff ("Alpha cutoff", Float) = 0.5
    _Shininess ("Shininess", Range (0.01, 1)) = 0.078
    _MainTex ("Base (RGB)", 2D) = "white" { TexGen SphereMap Matrix [_Rotation] LightmapMode }
    _Cube ("Reflection", Cube) = "" { 3D }
    _Detail ("Detail", Rect) = "gray" {}
    _Last ("No options", Any) = "black"
}
SubShader { Pass { } }
}
