-- Binary trees with classes, instances with contexts and derived instances.
module Trees where

data Tree a = Leaf | Node (Tree a) a (Tree a)
    deriving (Eq, Show)

data Rose a = Rose a [Rose a] deriving Show

empty = Leaf

singleton x = Node Leaf x Leaf

insertT x Leaf = singleton x
insertT x t@(Node l y r)
    | x < y = Node (insertT x l) y r
    | x > y = Node l y (insertT x r)
    | otherwise = t

fromList xs = foldr insertT Leaf xs

toList Leaf = []
toList (Node l x r) = toList l ++ [x] ++ toList r

treeSort xs = toList (fromList xs)

size Leaf = 0
size (Node l _ r) = size l + 1 + size r

depth :: Tree a -> Int
depth Leaf = 0
depth (Node l _ r) = 1 + max (depth l) (depth r)

mapTree f Leaf = Leaf
mapTree f (Node l x r) = Node (mapTree f l) (f x) (mapTree f r)

foldTree f z Leaf = z
foldTree f z (Node l x r) = foldTree f (f x (foldTree f z r)) l

elemTree x = foldTree (\y found -> found || x == y) False

sumTree t = foldTree (+) 0 t

instance Functor Tree where
    fmap = mapTree

class Container f where
    cempty :: f a
    cinsert :: a -> f a -> f a
    celems :: f a -> [a]
    cfromList :: [a] -> f a
    cfromList = foldr cinsert cempty

instance Container [] where
    cempty = []
    cinsert = (:)
    celems xs = xs

newtype Stack a = Stack [a]

instance Container Stack where
    cempty = Stack []
    cinsert x (Stack xs) = Stack (x : xs)
    celems (Stack xs) = xs

ccount c = length (celems c)

roundTrip xs = celems (cfromList xs `asTypeOf` Stack [])

class Sized a where
    sizeOf :: a -> Int

instance Sized (Tree a) where
    sizeOf = size

instance Sized a => Sized [a] where
    sizeOf xs = sum (map sizeOf xs)

totalSize ts = sizeOf ts + 1

flatten (Rose x rs) = x : concatMap flatten rs

roseDepth (Rose _ []) = 1
roseDepth (Rose _ rs) = 1 + maximum (map roseDepth rs)

mirror Leaf = Leaf
mirror (Node l x r) = Node (mirror r) x (mirror l)

symmetric t = t == mirror t

paths Leaf = [[]]
paths (Node l x r) = map (x :) (paths l ++ paths r)

describe t = "tree of " ++ show (size t) ++ " nodes: " ++ show t

data Colour = Red | Green | Blue deriving (Eq, Ord, Enum, Bounded, Show, Read)

allColours = [minBound .. maxBound] :: [Colour]

next c = if c == maxBound then minBound else succ c

parseColour s = read s :: Colour

data Pair a b = Pair { first :: a, second :: b } deriving (Eq, Ord, Show)

swapPair p = Pair { first = second p, second = first p }

setFirst x p = p { first = x }

largest ps = maximum ps
