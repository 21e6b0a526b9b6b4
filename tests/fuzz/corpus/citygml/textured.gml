<?xml version="1.0" encoding="UTF-8"?>
<!-- One building textured by the last of two appearance members: the roof
     ring by texture 0 (keyed by the "ring" attribute) and again by texture
     3, the wall by texture 2 with one coordinate pair too few; texture 1 is
     for the back face only. The building's own appearance has a material
     and no texture. -->
<CityModel xmlns="http://www.opengis.net/citygml/2.0" xmlns:core="http://www.opengis.net/citygml/2.0" xmlns:bldg="http://www.opengis.net/citygml/building/2.0" xmlns:app="http://www.opengis.net/citygml/appearance/2.0" xmlns:gml="http://www.opengis.net/gml">
  <app:appearanceMember>
    <app:Appearance>
      <app:theme>old</app:theme>
      <app:surfaceDataMember>
        <app:ParameterizedTexture>
          <app:imageURI>old.png</app:imageURI>
          <app:target uri="#roof1">
            <app:TexCoordList>
              <app:textureCoordinates ring="#roof1r">0 0 1 0 1 1 0 1 0 0</app:textureCoordinates>
            </app:TexCoordList>
          </app:target>
        </app:ParameterizedTexture>
      </app:surfaceDataMember>
    </app:Appearance>
  </app:appearanceMember>
  <core:cityObjectMember>
    <bldg:Building gml:id="b1">
      <gml:name>House</gml:name>
      <app:appearance>
        <app:Appearance>
          <app:surfaceDataMember>
            <app:X3DMaterial>
              <app:diffuseColor>0.5 0.5 0.5</app:diffuseColor>
              <app:target>#wall1</app:target>
            </app:X3DMaterial>
          </app:surfaceDataMember>
        </app:Appearance>
      </app:appearance>
      <bldg:boundedBy>
        <bldg:WallSurface>
          <bldg:lod2MultiSurface>
            <gml:MultiSurface>
              <gml:surfaceMember>
                <gml:Polygon gml:id="wall1">
                  <gml:exterior>
                    <gml:LinearRing gml:id="wall1r">
                      <gml:posList>0 0 0 10 0 0 10 0 5 0 0 5 0 0 0</gml:posList>
                    </gml:LinearRing>
                  </gml:exterior>
                </gml:Polygon>
              </gml:surfaceMember>
            </gml:MultiSurface>
          </bldg:lod2MultiSurface>
        </bldg:WallSurface>
      </bldg:boundedBy>
      <bldg:boundedBy>
        <bldg:RoofSurface>
          <bldg:lod2MultiSurface>
            <gml:MultiSurface>
              <gml:surfaceMember>
                <gml:Polygon gml:id="roof1">
                  <gml:exterior>
                    <gml:LinearRing gml:id="roof1r">
                      <gml:posList>0 0 5 10 0 5 10 8 5 0 8 5 0 0 5</gml:posList>
                    </gml:LinearRing>
                  </gml:exterior>
                </gml:Polygon>
              </gml:surfaceMember>
            </gml:MultiSurface>
          </bldg:lod2MultiSurface>
        </bldg:RoofSurface>
      </bldg:boundedBy>
    </bldg:Building>
  </core:cityObjectMember>
  <app:appearanceMember>
    <app:Appearance>
      <app:surfaceDataMember>
        <app:ParameterizedTexture>
          <app:imageURI>roof.png</app:imageURI>
          <app:mimeType>image/png</app:mimeType>
          <app:wrapMode>wrap</app:wrapMode>
          <app:target uri="#roof1">
            <app:TexCoordList>
              <app:textureCoordinates ring="#roof1r">0 0 1 0 1 1 0 1 0 0</app:textureCoordinates>
            </app:TexCoordList>
          </app:target>
        </app:ParameterizedTexture>
      </app:surfaceDataMember>
      <app:surfaceDataMember>
        <app:ParameterizedTexture>
          <app:imageURI>back.png</app:imageURI>
          <app:isFront>false</app:isFront>
          <app:target uri="#wall1r">
            <app:TexCoordList>
              <app:textureCoordinates>0 0 1 0 1 1 0 1 0 0</app:textureCoordinates>
            </app:TexCoordList>
          </app:target>
        </app:ParameterizedTexture>
      </app:surfaceDataMember>
      <app:surfaceDataMember>
        <app:ParameterizedTexture>
          <app:imageURI>wall.png</app:imageURI>
          <app:target uri="#wall1r">
            <app:TexCoordList>
              <app:textureCoordinates>0.5 0.5 1 0 1 1 0 1</app:textureCoordinates>
            </app:TexCoordList>
          </app:target>
        </app:ParameterizedTexture>
      </app:surfaceDataMember>
      <app:surfaceDataMember>
        <app:ParameterizedTexture>
          <app:imageURI>again.png</app:imageURI>
          <app:target uri="#roof1r">
            <app:TexCoordList>
              <app:textureCoordinates>1 1 1 1 1 1 1 1 1 1</app:textureCoordinates>
            </app:TexCoordList>
          </app:target>
        </app:ParameterizedTexture>
      </app:surfaceDataMember>
    </app:Appearance>
  </app:appearanceMember>
</CityModel>
